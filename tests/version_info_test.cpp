// The version information Explorer shows under File > Properties > Details,
// read back the way Windows reads it, for the DLL and the checker.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sorvane_label.h"
#include "sorvane_version.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {

namespace {

class VersionInfo {
 public:
  // Reads the whole version resource into data_, leaving data_ empty when the file has none or
  // reading fails, which present() then reports.
  explicit VersionInfo(const std::string& path) {
    const std::wstring file = widePath(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data())) data_.clear();
  }

  bool present() const { return !data_.empty(); }

  // The root path yields the fixed block; the pointer points into data_, so it is valid only while
  // this object lives, and it is null when the block is missing or too short.
  const VS_FIXEDFILEINFO* fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The text of `name` in the US English, Unicode string table.
  std::string text(const char* name) const {
    const std::wstring key = L"\\StringFileInfo\\040904b0\\" + widePath(name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0) return "<none>";
    // length counts characters including the terminating null, so length - 1 drops it; each UTF-16
    // unit is then copied into a char, which keeps plain ASCII text intact.
    const std::wstring w(static_cast<const wchar_t*>(value), length - 1);
    return std::string(w.begin(), w.end());
  }

 private:
  std::vector<unsigned char> data_;
};

TEST(VersionInfo, BothFilesCarryTheProjectVersionAndTheLabel) {
  const struct {
    std::string path;
    const char* originalFilename;
    DWORD fileType;
  } files[] = {{dllPath(), "Sorvane.dll", VFT_DLL},
               {testArgument(1), "sorvane-check.exe", VFT_APP}};
  const DWORD major = SORVANE_VERSION_MAJOR, minor = SORVANE_VERSION_MINOR,
              patch = SORVANE_VERSION_PATCH;
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    const VersionInfo info(f.path);
    // Without a resource every later check would fail, so this file's checks stop here.
    ASSERT_TRUE(info.present()) << "no version information";
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each version is packed as major and minor in the high and low halves of MS, patch in the
    // high half of LS; 1.4.2 gives 0x00010004 and 0x00020000.
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, f.fileType);
    EXPECT_EQ(info.text("FileVersion"), SORVANE_VERSION);
    EXPECT_EQ(info.text("ProductVersion"), SORVANE_VERSION);
    EXPECT_EQ(info.text("ProductName"), "Sorvane");
    EXPECT_EQ(info.text("CompanyName"), SORVANE_LABEL);
    EXPECT_EQ(info.text("OriginalFilename"), f.originalFilename);
    // Only the presence of a description is required, not its text.
    EXPECT_NE(info.text("FileDescription"), "<none>");
  }
}

}  // namespace
}  // namespace sorvane::test_support
