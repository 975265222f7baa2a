// UTF-16 as sorvane-check reads and writes it: the text of a UTF-16 file
// turned into the UTF-8 the reader takes, in pieces split anywhere, and the
// output turned back. Most of a CSV file is ASCII, which goes four code units
// at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::check {

// Stands in the UTF-8 text for the last byte of a UTF-16 input of an odd
// number of bytes: 0xFF is no part of any UTF-8 text.
inline constexpr char kCutShort = '\xFF';

class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  // Appends the UTF-8 of the next `bytes` of the input to `out`. A surrogate
  // without its pair comes out in its three-byte form (as WTF-8 writes it),
  // which no UTF-8 text holds, so the reader can tell it.
  void decode(std::string_view bytes, std::string& out);
  // Ends the input: appends a high surrogate still waiting for its pair, as
  // decode does, and kCutShort for a byte left over.
  void finish(std::string& out);
  // Whether the text so far holds a surrogate without its pair or kCutShort.
  bool damaged() const { return damaged_; }

 private:
  // Appends the code unit `unit`, pairing surrogates.
  void take(std::uint32_t unit, std::string& out);

  bool bigEndian_;
  bool damaged_ = false;
  bool odd_ = false;  // a byte of a code unit is waiting for the other
  std::uint8_t oddByte_ = 0;
  std::uint32_t high_ = 0;  // a high surrogate waiting for its low one; 0 for none
};

// Appends `text`, UTF-8, to `out` as UTF-16 of the byte order asked for.
void encodeUtf16(std::string_view text, bool bigEndian, std::string& out);

// Returns the code of the surrogate whose three-byte form starts `text`; 0
// when it starts with none.
std::uint32_t surrogateAt(std::string_view text);

}  // namespace sorvane::check
