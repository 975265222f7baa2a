// The x64 DLL under Win64's unwinding rules, as a debugger, profiler or crash
// dump walks a stack: at every instruction, one frame unwound must give the
// caller's return address, stack pointer and non-volatile registers (rbx,
// rbp, rdi, rsi, r12-r15, xmm6-xmm15). Code with an entry in the DLL's .pdata
// unwinds through its unwind codes; code without one is taken for a leaf, its
// return address at the stack pointer. Each export and the entry point are
// stepped through one instruction at a time (the trap flag) on inputs that
// take each of their paths, and the frame is unwound at every step.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "signal/signal_rule.h"
#include "tests/input_mix.h"
#include "tests/pe_image.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {
namespace {

constexpr DWORD kTrapFlag = 0x100;

// What stepping through [begin, end) found.
struct Walk {
  std::uintptr_t base = 0, begin = 0, end = 0;
  const std::vector<PeRuntimeFunction>* table = nullptr;
  bool inside = false;
  CONTEXT caller{};  // at the first instruction inside, with the return address at Rsp
  int steps = 0;     // instructions stepped inside
  int unwoundByCodes = 0;
  int wrong = 0;
  std::string firstWrong;
};
Walk walk;

const PeRuntimeFunction* entryFor(std::uint32_t rva) {
  for (const PeRuntimeFunction& f : *walk.table) {
    if (rva >= f.begin && rva < f.end) return &f;
  }
  return nullptr;
}

// Returns what the frame unwound from `c` gets wrong, or nothing.
std::string unwindErrors(const CONTEXT& c) {
  CONTEXT frame = c;
  const auto rva = static_cast<std::uint32_t>(c.Rip - walk.base);
  if (const PeRuntimeFunction* f = entryFor(rva)) {
    ++walk.unwoundByCodes;
    RUNTIME_FUNCTION entry{};
    entry.BeginAddress = f->begin;
    entry.EndAddress = f->end;
    entry.UnwindData = f->unwindInfo;
    void* handlerData = nullptr;
    DWORD64 establisher = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, walk.base, c.Rip, &entry, &frame, &handlerData,
                     &establisher, nullptr);
  } else {
    frame.Rip = *reinterpret_cast<const DWORD64*>(frame.Rsp);
    frame.Rsp += 8;
  }
  const CONTEXT& want = walk.caller;
  std::ostringstream wrong;
  if (frame.Rip != *reinterpret_cast<const DWORD64*>(want.Rsp)) wrong << " return address";
  if (frame.Rsp != want.Rsp + 8) wrong << " rsp";
  const struct {
    const char* name;
    DWORD64 CONTEXT::*reg;
  } registers[] = {{"rbx", &CONTEXT::Rbx}, {"rbp", &CONTEXT::Rbp}, {"rdi", &CONTEXT::Rdi},
                   {"rsi", &CONTEXT::Rsi}, {"r12", &CONTEXT::R12}, {"r13", &CONTEXT::R13},
                   {"r14", &CONTEXT::R14}, {"r15", &CONTEXT::R15}};
  for (const auto& r : registers) {
    if (frame.*r.reg != want.*r.reg) wrong << " " << r.name;
  }
  const M128A* xmm = &frame.Xmm6;
  const M128A* wantXmm = &want.Xmm6;
  for (int i = 0; i < 10; ++i) {
    if (xmm[i].Low != wantXmm[i].Low || xmm[i].High != wantXmm[i].High) wrong << " xmm" << i + 6;
  }
  if (wrong.tellp() == 0) return {};
  std::ostringstream text;
  text << "at RVA 0x" << std::hex << rva << ":" << wrong.str();
  return text.str();
}

LONG CALLBACK step(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  CONTEXT* c = info->ContextRecord;
  if (c->Rip < walk.begin || c->Rip >= walk.end) {
    // On the way in, step on; back out, stop.
    c->EFlags = walk.inside ? c->EFlags & ~kTrapFlag : c->EFlags | kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (!walk.inside) {
    walk.inside = true;
    walk.caller = *c;
  }
  ++walk.steps;
  if (const std::string wrong = unwindErrors(*c); !wrong.empty() && walk.wrong++ == 0) {
    walk.firstWrong = wrong;
  }
  c->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Steps through `call`'s time in [begin, end), whose unwind entries are
// `table` (RVAs from `base`), and returns what it found.
template <typename Call>
Walk stepThrough(std::uintptr_t base, std::uintptr_t begin, std::uintptr_t end,
                 const std::vector<PeRuntimeFunction>& table, Call call) {
  walk = Walk{};
  walk.base = base;
  walk.begin = begin;
  walk.end = end;
  walk.table = &table;
  void* handler = AddVectoredExceptionHandler(1, step);
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  call();
  asm volatile("pushfq\n\tandq $~0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
  RemoveVectoredExceptionHandler(handler);
  return walk;
}

class Unwinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new PeImage(PeImage::read(dllPath())); }
  static void TearDownTestSuite() { delete image; }

  void SetUp() override { ASSERT_NE(library.module(), nullptr) << "cannot load " << dllPath(); }

  // Steps through `call` inside the DLL and expects every frame to unwind.
  template <typename Call>
  Walk expectUnwinds(const std::string& what, Call call) {
    const auto base = reinterpret_cast<std::uintptr_t>(library.module());
    const Walk w = stepThrough(base, base, base + image->imageSize, image->runtimeFunctions, call);
    EXPECT_GT(w.steps, 0) << what << ": never stepped inside the DLL";
    EXPECT_EQ(w.wrong, 0) << what << ": " << w.wrong << " of " << w.steps
                          << " instructions unwind wrongly, first " << w.firstWrong;
    return w;
  }

  static inline PeImage* image = nullptr;
  Library library;
};

TEST_F(Unwinding, SignalExportsUnwindOnEveryPath) {
  using L = std::numeric_limits<double>;
  // The screen's paths: ordinary values to the comparisons; a zero and an
  // infinity through the fraction check back to them; a NaN and a subnormal
  // to the rule on bit patterns, which answers each pattern.
  const SignalInputs rows[] = {
      {2, 1, -70, -90, 1, 2, 3},
      {1, 2, -30, -10, 0.5, 1, 2},
      {1, 1, -50, -60, 1, 1, 1},
      {2, 1, -70, -90, 1, 2, 0},
      {2, 1, -70, -L::infinity(), 1, 2, 3},
      {2, 1, -70, -90, 1, 2, L::quiet_NaN()},
      {1, 2, -30, -10, L::quiet_NaN(), 1, 2},
      {L::denorm_min(), 0, -70, -90, 1, 2, 3},
      {1, 2, L::signaling_NaN(), -10, 0, 1, 2},
  };
  int unwoundByCodes = 0;
  for (const auto& [name, variant] :
       {std::pair{"Analysis", Variant::Direct}, std::pair{"Analysis1", Variant::Swapped}}) {
    const auto fn = library.get<AnalysisFn>(name);
    ASSERT_NE(fn, nullptr) << name;
    for (const SignalInputs& in : rows) {
      SignalCode code = -1;
      unwoundByCodes += expectUnwinds(name, [&] {
                          code = fn(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot,
                                    in.upperRef, 0);
                        }).unwoundByCodes;
      EXPECT_EQ(code, signalCodeFor(classifyPattern(in), variant)) << name;
    }
  }
  EXPECT_GT(unwoundByCodes, 0) << "no step reached the rule, which has unwind codes";
}

TEST_F(Unwinding, AuxiliaryExportsAndTheEntryPointUnwind) {
  const auto getStop = library.get<GetStopFn>("GetStop");
  const auto eaComment = library.get<LabelFn>("EAComment");
  const auto eacomment = library.get<LabelFn>("EAcomment");
  const auto coding = library.get<CodingFn>("coding");
  ASSERT_TRUE(getStop && eaComment && eacomment && coding);
  double stop = 0;
  expectUnwinds("GetStop", [&] { stop = getStop(12.5, 0); });
  EXPECT_EQ(stop, 12.5);
  expectUnwinds("EAComment", [&] { eaComment(); });
  expectUnwinds("EAcomment", [&] { eacomment(); });
  expectUnwinds("coding", [&] { coding(7); });

  using EntryFn = BOOL(WINAPI*)(HINSTANCE, DWORD, void*);
  const auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<std::uintptr_t>(library.module()) +
                                               image->entryPoint);
  BOOL attached = FALSE;
  expectUnwinds("the entry point",
                [&] { attached = entry(library.module(), DLL_THREAD_ATTACH, nullptr); });
  EXPECT_TRUE(attached);
}

// Controls, in this program's own code: a function that pushes rbx without
// unwind codes fails, and the same with its codes unwinds.
extern "C" void pushesRbxBare();
extern "C" void pushesRbxDeclared();
asm(R"(
    .text
    .globl pushesRbxBare
pushesRbxBare:
    push %rbx
    xor %ebx, %ebx
    pop %rbx
    ret
    .globl pushesRbxDeclared
    .seh_proc pushesRbxDeclared
pushesRbxDeclared:
    push %rbx
    .seh_pushreg %rbx
    .seh_endprologue
    xor %ebx, %ebx
    pop %rbx
    ret
    .seh_endproc
)");

TEST(UnwindingControl, CatchesAPushWithoutUnwindCodes) {
  const auto self = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  char utf8[4 * MAX_PATH];
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr), 0);
  const PeImage program = PeImage::read(utf8);

  const auto bare = reinterpret_cast<std::uintptr_t>(&pushesRbxBare);
  const Walk without = stepThrough(self, bare, bare + 5, program.runtimeFunctions, pushesRbxBare);
  EXPECT_EQ(without.steps, 4);
  EXPECT_GT(without.wrong, 0) << "a push without unwind codes must unwind wrongly";

  const auto declared = reinterpret_cast<std::uintptr_t>(&pushesRbxDeclared);
  const Walk with =
      stepThrough(self, declared, declared + 5, program.runtimeFunctions, pushesRbxDeclared);
  EXPECT_EQ(with.steps, 4);
  EXPECT_GT(with.unwoundByCodes, 0);
  EXPECT_EQ(with.wrong, 0) << with.firstWrong;
}

}  // namespace
}  // namespace sorvane::test_support
