"""sorvane.analyze on pandas DataFrames, alone and as a Dask partition
function on a cluster of worker processes."""

import subprocess
import sys

import numpy as np
import pytest

import sorvane
from signal_rows import INPUTS, SWAPPED, edge_columns, generated_rows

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


def test_not_a_frame_and_not_numbers_are_refused():
    columns, _ = edge_columns()
    with pytest.raises(TypeError, match="pandas DataFrame"):
        sorvane.analyze(dict(zip(INPUTS, columns)))
    text = frame(columns)
    text["pivot"] = text["pivot"].astype(str)
    with pytest.raises(TypeError, match="not supported for the input types"):
        sorvane.analyze(text)


def test_nullable_columns_take_missing_values_as_nan():
    data = frame([[2, 2], [1, 1], [-70, -70], [-90, -90], [1, 1], [2, 2], [0, 0]])
    expected = sorvane.analyze(data.assign(pivot=[2.0, np.nan]))
    data["pivot"] = pd.array([2, None], dtype="Int64")
    assert sorvane.analyze(data).equals(expected)
    assert expected["Analysis"].tolist() == [1, 0]


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as local, distributed.Client(local) as client:
        yield client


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
        "try:\n    sorvane.analyze(None)\nexcept ImportError as e:\n    print('ImportError')\n"
    )
    result = subprocess.run([sys.executable, "-c", session], capture_output=True, text=True, check=True)
    assert result.stdout.split() == ["1", "ImportError"]
