#include <Sorvane.mqh>

void OnTick()
  {
   double lineA  = iMA(NULL, 0, 5, 0, MODE_EMA, PRICE_CLOSE, 1);  // the line, previous bar
   double lineB  = iMA(NULL, 0, 5, 0, MODE_EMA, PRICE_CLOSE, 0);  // the line, current bar
   double levelA = iWPR(NULL, 0, 14, 1);  // Williams' %R (-100 to 0), previous bar
   double levelB = iWPR(NULL, 0, 14, 0);  // Williams' %R, current bar
   int signal = Analysis(lineA, lineB, levelA, levelB, Low[1], Close[0], High[1], 0);
   Comment(SorvaneLabel(), ": signal ", signal);
  }
