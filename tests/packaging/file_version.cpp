// Reads the version resource of each file named, the way Explorer's
// Properties, Details do (GetFileVersionInfo, VerQueryValue), and fails
// unless it carries the expected four-part version (the fourth the build), a
// description, the publisher, a copyright line, the product name and the
// file's own name as its original name.
//   file_version VERSION FILE...     (VERSION as 1.0.0.303)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads each file's version resource into a buffer, prints what it holds and turns the comparison
// with the expected version into the exit code. main calls check per file, and check gets each
// string through text. Strings are looked up in the 040904B0 block only, so one stored under
// another language reads as empty, just like a missing one. The pointers VerQueryValue returns
// point into the buffer, so it has to outlive them; text hands back a copy.
std::string text(const std::vector<char> &info, const char *name)
{
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || length == 0)
        return std::string();
    return std::string(value);
}

// Cuts at the last slash of either kind; a path without one is returned whole.
std::string baseName(const std::string &path)
{
    const std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool check(const std::string &expected, const char *file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    std::vector<char> info(size);
    // A size of 0 is how the first call reports failure, so it is tested before the buffer is
    // used.
    if (size == 0 || !GetFileVersionInfoA(file, 0, size, info.data())) {
        std::printf("%s: no version resource\n", file);
        return false;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length) || length < sizeof *fixed) {
        std::printf("%s: no fixed version\n", file);
        return false;
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    const std::string description = text(info, "FileDescription");
    const std::string original = text(info, "OriginalFilename");
    const std::string company = text(info, "CompanyName");
    const std::string copyright = text(info, "LegalCopyright");
    const std::string product = text(info, "ProductName");
    // Printed before the verdict, so a file that fails shows which value was off.
    std::printf("%s: %s, FileVersion %s, ProductVersion %s, %s, \"%s\", %s, \"%s\", \"%s\"\n", file, numbers,
                text(info, "FileVersion").c_str(), text(info, "ProductVersion").c_str(), original.c_str(),
                description.c_str(), company.c_str(), copyright.c_str(), product.c_str());
    return numbers == expected && text(info, "FileVersion") == expected && text(info, "ProductVersion") == expected &&
           !description.empty() && !company.empty() && copyright.find(company) != std::string::npos &&
           !product.empty() && original == baseName(file);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_version VERSION FILE...\n");
        return 2;
    }
    bool good = true;
    // check stands left of && so that it runs for the remaining files after one has failed.
    for (int i = 2; i < argc; ++i)
        good = check(argv[1], argv[i]) && good;
    return good ? 0 : 1;
}
