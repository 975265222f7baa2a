#include <Sorvane.mqh>

int ma, wpr;

int OnInit()
  {
   ma  = iMA(_Symbol, _Period, 5, 0, MODE_EMA, PRICE_CLOSE);
   wpr = iWPR(_Symbol, _Period, 14);
   return ma == INVALID_HANDLE || wpr == INVALID_HANDLE ? INIT_FAILED : INIT_SUCCEEDED;
  }

void OnTick()
  {
   double line[2], level[2];  // CopyBuffer fills them oldest first: [0] the previous bar
   if(CopyBuffer(ma, 0, 0, 2, line) < 2 || CopyBuffer(wpr, 0, 0, 2, level) < 2)
      return;
   int signal = Analysis(line[0], line[1], level[0], level[1], iLow(_Symbol, _Period, 1),
                         iClose(_Symbol, _Period, 0), iHigh(_Symbol, _Period, 1), 0);
   Comment(SorvaneLabel(), ": signal ", signal);
  }
