//+------------------------------------------------------------------+
//| SorvaneSelfTest: asks Sorvane.dll, through Sorvane.mqh, questions |
//| whose answers are known, and prints one line per check and a      |
//| verdict to the Experts journal. MQL4 and MQL5 read it alike: it   |
//| goes into MQL4/Scripts as .mq4 and into MQL5/Scripts as .mq5.     |
//+------------------------------------------------------------------+
#property strict

#include <Sorvane.mqh>

int checks = 0;
int failures = 0;

// Prints the check's line and counts it.
void Check(string what, bool passed)
  {
   checks++;
   if(!passed)
      failures++;
   Print(passed ? "ok      " : "FAILED  ", what);
  }

void OnStart()
  {
   Check("Analysis(2, 1, -70, -90, 1, 2, 0, 0) is 1, the lower-level pattern",
         Analysis(2, 1, -70, -90, 1, 2, 0, 0) == 1);
   Check("Analysis1(2, 1, -70, -90, 1, 2, 0, 0) is 2", Analysis1(2, 1, -70, -90, 1, 2, 0, 0) == 2);
   Check("Analysis(1, 2, -30, -10, 0, 1, 2, 0) is 2, the upper-level pattern",
         Analysis(1, 2, -30, -10, 0, 1, 2, 0) == 2);
   Check("Analysis1(1, 2, -30, -10, 0, 1, 2, 0) is 1", Analysis1(1, 2, -30, -10, 0, 1, 2, 0) == 1);
   Check("Analysis(2, 1, -80, -90, 1, 2, 0, 0) is 0, a level equal to -80 failing",
         Analysis(2, 1, -80, -90, 1, 2, 0, 0) == 0);
   Check("Analysis(0, 0, 0, 0, 0, 0, 0, 0) is 0", Analysis(0, 0, 0, 0, 0, 0, 0, 0) == 0);
   Check("GetStop(12.5, 0) is 12.5", GetStop(12.5, 0) == 12.5);
   Check("coding(7) is 0", coding(7) == 0);
   string label = SorvaneLabel();
   Check("EAComment gives a label: " + label, StringLen(label) > 0);
   Check("EAcomment gives the same address as EAComment", EAcomment() == EAComment());
   if(failures == 0)
      Print("Sorvane self-test passed: all ", checks, " checks; Sorvane.dll loads and answers");
   else
      Print("Sorvane self-test FAILED: ", failures, " of ", checks,
            " checks; use the Sorvane.dll of this package and no other");
  }
