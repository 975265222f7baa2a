"""sorvane.analyze on pandas DataFrames, alone and as a Dask partition
function on a cluster of worker processes."""

import subprocess
import sys

import numpy as np
import pytest

import sorvane
from signal_rows import EDGES, INPUTS, LOWER, SWAPPED, edge_columns, generated_rows

pd = pytest.importorskip("pandas")


def frame(columns, names=INPUTS, **extra):
    return pd.DataFrame({**dict(zip(names, columns)), **extra})


def test_codes_on_the_same_index():
    columns, codes = edge_columns()
    index = pd.Index(np.arange(len(codes))[::-1] * 10, name="bar")
    data = frame(columns, note="x").set_index(index)
    result = sorvane.analyze(data)
    assert list(result.columns) == ["Analysis", "Analysis1"]
    assert result.index.equals(index)
    assert (result.dtypes == np.int8).all()
    assert result["Analysis"].tolist() == codes.tolist()
    assert result["Analysis1"].tolist() == [SWAPPED[c] for c in codes]


def test_names_match_as_the_checker_matches_them():
    columns, codes = edge_columns()
    names = [" LINEA", "lineb ", "LevelA", "\tlevelB", "LOWERREF", " Pivot\t", "upperref"]
    shuffled = frame(columns, names)[names[::-1]]
    assert sorvane.analyze(shuffled)["Analysis"].tolist() == codes.tolist()


@pytest.mark.parametrize(
    "names, message",
    [
        (INPUTS[:4] + ("lower_ref",) + INPUTS[5:], "no column lowerRef"),
        (("lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upper Ref"), "no column upperRef"),
        (INPUTS[:3] + ("levelß",) + INPUTS[4:], "no column levelB"),
    ],
)
def test_a_missing_column_is_named(names, message):
    columns, _ = edge_columns()
    with pytest.raises(KeyError, match=message):
        sorvane.analyze(frame(columns, names))


def test_two_columns_for_one_input_are_refused():
    columns, _ = edge_columns()
    data = frame(columns, **{"PIVOT ": columns[5]})
    with pytest.raises(ValueError, match="all match input 'pivot'"):
        sorvane.analyze(data)


BIG = 2**53 + 1  # the double nearest it is 2**53 (ties to even), as for an EA's long


def nullable_rows():
    """Three rows: the lower pattern with lineA 2**53 + 1 above lineB 2**53 - 1,
    the same with lineA a missing value, and lineA 2**53 + 1 equal, as a
    double, to lineB 2**53; with their codes."""
    rows = {"lineA": [BIG, None, BIG], "lineB": [2.0**53 - 1, 2.0**53 - 1, 2.0**53], "levelA": -70.0,
            "levelB": -90.0, "lowerRef": 1.0, "pivot": 2.0, "upperRef": 0.0}
    return rows, [1, 0, 0]


# pandas' nullable types, each holding lineA: a missing value is a NaN, so 0.
NULLABLE = [
    ("Int64", lambda a: pd.array(a, dtype="Int64"), [1, 0, 0]),
    ("UInt64", lambda a: pd.array(a, dtype="UInt64"), [1, 0, 0]),
    ("Float64", lambda a: pd.array([None if v is None else float(v) for v in a], dtype="Float64"), [1, 0, 0]),
    ("boolean", lambda a: pd.array([None if v is None else v == BIG for v in a], dtype="boolean"), None),
    ("Int8", lambda a: pd.array([None if v is None else 2 for v in a], dtype="Int8"), None),
    ("Float32", lambda a: pd.array([None if v is None else 2.0 for v in a], dtype="Float32"), None),
]


@pytest.mark.parametrize("name, make, codes", NULLABLE, ids=[n[0] for n in NULLABLE])
def test_nullable_types_exactly_and_missing_as_nan_through_both_apis(name, make, codes):
    rows, _ = nullable_rows()
    line_a = make(rows["lineA"])
    # The rows as float64, exactly as our own widening gives them, NaN where missing.
    exact = [np.nan if v is pd.NA else v for v in line_a.astype(object)]
    wide = np.array([float(v) for v in exact])
    expected = sorvane.analysis(wide, *[rows[f] for f in INPUTS[1:]])
    if codes is not None:
        assert expected.tolist() == codes
    data = pd.DataFrame({**rows, "lineA": line_a}, index=[10, 20, 30])
    answered = sorvane.analyze(data)
    assert answered["Analysis"].tolist() == expected.tolist()
    assert (answered.dtypes == np.int8).all()
    series = sorvane.analysis(data["lineA"], *(data[f] for f in INPUTS[1:]))
    assert isinstance(series, pd.Series) and series.dtype == np.int8
    assert series.index.equals(data.index) and series.tolist() == expected.tolist()
    # A keyword of numpy's ufuncs takes them through the ufunc, missing values NaN there too.
    assert sorvane.analysis(data["lineA"], *(data[f] for f in INPUTS[1:]), casting="same_kind").tolist() == (
        expected.tolist())
    assert sorvane.analysis1(line_a, *[rows[f] for f in INPUTS[1:]]).tolist() == [
        SWAPPED[c] for c in expected.tolist()]


def test_a_missing_value_answers_as_a_nan_would():
    columns, _ = edge_columns()
    data = frame(columns)
    with_nan = data.assign(pivot=np.where(np.arange(len(data)) % 3 == 0, np.nan, data["pivot"]))
    with_na = data.assign(pivot=pd.array(with_nan["pivot"].tolist(), dtype="Float64"))
    assert sorvane.analyze(with_na).equals(sorvane.analyze(with_nan))


def test_series_with_different_indexes_are_refused_not_aligned():
    rows = {f: pd.Series([LOWER[f]] * 3, index=[0, 1, 2]) for f in INPUTS}
    rows["pivot"] = rows["pivot"].set_axis([1, 2, 3])
    with pytest.raises(ValueError, match="Series lineA and pivot have different indexes"):
        sorvane.analysis(*(rows[f] for f in INPUTS))
    rows["pivot"] = rows["pivot"].set_axis([0, 1, 2])
    assert sorvane.analysis(*(rows[f] for f in INPUTS)).tolist() == [1, 1, 1]


# Columns analyze refuses, naming the column and its dtype.
REFUSED = [
    ("object numbers", lambda n: pd.Series([2.0] * n, dtype=object), "object"),
    ("strings", lambda n: pd.Series(["2"] * n, dtype="string"), "string"),
    ("None", lambda n: pd.Series([None] * n), "object"),
    ("category", lambda n: pd.Series([2.0] * n, dtype="category"), "category"),
    ("dates", lambda n: pd.Series(pd.to_datetime(["2026-12-01"] * n)), r"datetime64\[ns\]"),
]


@pytest.mark.parametrize("name, make, dtype", REFUSED, ids=[r[0] for r in REFUSED])
def test_a_column_of_another_type_is_refused_by_name(name, make, dtype):
    columns, _ = edge_columns()
    data = frame(columns).rename(columns={"pivot": " Pivot"})
    data[" Pivot"] = make(len(data))
    with pytest.raises(TypeError, match=rf"^column ' Pivot' \(input pivot\) has dtype {dtype}"):
        sorvane.analyze(data)


# Frames analyze answers whatever else they hold.
ANSWERED = [
    ("empty, made without types", lambda: pd.DataFrame(columns=list(INPUTS))),
    ("empty, with a string column", lambda: pd.DataFrame(columns=list(INPUTS)).assign(note=pd.Series([], dtype="string"))),
    ("a label with a lone surrogate", lambda: frame(edge_columns()[0]).assign(**{"note\udcff": "x"})),
    ("labels of every type", lambda: frame(edge_columns()[0]).assign(**{"x": 0}).rename(
        columns={"x": ("a", 1)}).join(pd.DataFrame({3: 0, None: 0, 2.5: 0}, index=range(len(EDGES))))),
    ("the inputs as bytes", lambda: frame(edge_columns()[0], [f.encode() for f in INPUTS])),
]


@pytest.mark.parametrize("name, make", ANSWERED, ids=[a[0] for a in ANSWERED])
def test_frames_of_any_labels_and_none_of_rows_are_answered(name, make):
    data = make()
    answered = sorvane.analyze(data)
    assert answered.index.equals(data.index) and (answered.dtypes == np.int8).all()
    if len(data):
        assert answered["Analysis"].tolist() == edge_columns()[1].tolist()


def test_not_a_pandas_frame_is_refused_with_what_to_do():
    columns, _ = edge_columns()
    with pytest.raises(TypeError, match="takes a pandas DataFrame, not dict"):
        sorvane.analyze(dict(zip(INPUTS, columns)))
    dd = pytest.importorskip("dask.dataframe")
    with pytest.raises(TypeError, match=r"map_partitions\(sorvane.analyze\)"):
        sorvane.analyze(dd.from_pandas(frame(columns), npartitions=2))


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    # The dashboard on a free port: without one the scheduler takes 8787,
    # which another cluster on the machine may hold.
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0"
    ) as local, distributed.Client(local) as client:
        yield client


# The frame goes to the cluster inside the graph, 11 MB of it, as a frame a
# user holds does; distributed 2024.12 warns of graphs over 10 MB.
@pytest.mark.filterwarnings("ignore:Sending large graph of size:UserWarning:distributed")
def test_dask_partitions_on_a_cluster_give_the_single_process_answers(cluster):
    dd = pytest.importorskip("dask.dataframe")
    distributed = pytest.importorskip("distributed")
    data = frame(generated_rows(200_000, seed=17))
    data.index = data.index * 3
    parts = dd.from_pandas(data, npartitions=8)
    answered = parts.map_partitions(sorvane.analyze).persist()
    distributed.wait(answered)
    workers = {w for keys in cluster.who_has(answered).values() for w in keys}
    assert len(workers) == 2
    result = answered.compute()
    assert result.equals(sorvane.analyze(data))


def test_the_ufuncs_need_no_pandas():
    session = (
        "import sys; sys.modules['pandas'] = None\n"
        "import sorvane\n"
        "print(sorvane.analysis(2, 1, -70, -90, 1, 2, 0))\n"
        "try:\n    sorvane.analyze(None)\nexcept TypeError as e:\n    print(e)\n"
    )
    result = subprocess.run([sys.executable, "-c", session], capture_output=True, text=True, check=True)
    assert result.stdout.splitlines() == ["1", "analyze takes a pandas DataFrame, not NoneType"]
