//+------------------------------------------------------------------+
//| Sorvane.mqh: the imports of Sorvane.dll for MQL4 Expert Advisors. |
//| Copy into MQL4/Include; Sorvane.dll goes into MQL4/Libraries.     |
//+------------------------------------------------------------------+
#property strict

#import "Sorvane.dll"
// Signal for the seven inputs: 0 none, 1 lower-level pattern, 2 upper-level pattern; extra is unused.
int    Analysis(double lineA, double lineB, double levelA, double levelB, double lowerRef, double pivot, double upperRef, int extra);
// As Analysis with the pattern codes swapped: 0 none, 1 upper-level pattern, 2 lower-level pattern.
int    Analysis1(double lineA, double lineB, double levelA, double levelB, double lowerRef, double pivot, double upperRef, int extra);
// Returns stop unchanged; extra is unused.
double GetStop(double stop, int extra);
// Address of the library's single-byte label text; read it with SorvaneLabel(), never as a string.
int    EAComment();
// The same address as EAComment.
int    EAcomment();
// Always 0; value is unused.
int    coding(int value);
#import

#import "kernel32.dll"
// Length of the single-byte text at address.
int    lstrlenA(int address);
// Copies length bytes from address into destination.
void   RtlMoveMemory(uchar &destination[], int address, int length);
#import

// The library's label text (its publisher's web-site domain) as an MQL4 string.
string SorvaneLabel()
  {
   int address = EAComment();
   int length  = lstrlenA(address);
   if(length <= 0)
      return "";
   uchar text[];
   ArrayResize(text, length);
   RtlMoveMemory(text, address, length);
   return CharArrayToString(text, 0, length);
  }
