//+------------------------------------------------------------------+
//| Sorvane.mqh: the imports of Sorvane.dll for Expert Advisors in   |
//| MQL4 (MetaTrader 4, 32-bit) and MQL5 (MetaTrader 5, 64-bit).     |
//| Copy into MQL4/Include or MQL5/Include; the DLL of the same      |
//| bitness goes into MQL4/Libraries or MQL5/Libraries. The two      |
//| patterns and what goes into each input: README.txt of the zip.   |
//+------------------------------------------------------------------+
#property strict

// Addresses and sizes are as wide as the terminal's pointers.
#ifdef __MQL5__
#define SORVANE_ADDRESS long
#else
#define SORVANE_ADDRESS int
#endif

#import "Sorvane.dll"
// Signal for the seven inputs: 0 none, 1 lower-level pattern, 2 upper-level pattern; extra is unused.
int    Analysis(double lineA, double lineB, double levelA, double levelB, double lowerRef, double pivot, double upperRef, int extra);
// As Analysis with the pattern codes swapped: 0 none, 1 upper-level pattern, 2 lower-level pattern.
int    Analysis1(double lineA, double lineB, double levelA, double levelB, double lowerRef, double pivot, double upperRef, int extra);
// Returns stop unchanged; extra is unused.
double GetStop(double stop, int extra);
// Address of the library's single-byte label text; read it with SorvaneLabel(), never as a string.
SORVANE_ADDRESS EAComment();
// The same address as EAComment.
SORVANE_ADDRESS EAcomment();
// Always 0; value is unused.
int    coding(int value);
#import

#import "kernel32.dll"
// Length of the single-byte text at address.
int    lstrlenA(SORVANE_ADDRESS address);
// Copies length bytes from address into destination.
void   RtlMoveMemory(uchar &destination[], SORVANE_ADDRESS address, SORVANE_ADDRESS length);
#import

// The library's label text (its publisher's web-site domain) as a string.
string SorvaneLabel()
  {
   SORVANE_ADDRESS address = EAComment();
   int length = lstrlenA(address);
   if(length <= 0)
      return "";
   uchar text[];
   ArrayResize(text, length);
   RtlMoveMemory(text, address, length);
   return CharArrayToString(text, 0, length);
  }
