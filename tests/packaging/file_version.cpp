// Reads the version resource of each file named, the way Explorer's
// Properties, Details do (GetFileVersionInfo, VerQueryValue), and fails
// unless it carries the expected version, a description and the file's own
// name as its original name.
//   file_version VERSION FILE...
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string text(const std::vector<char> &info, const char *name)
{
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    char *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) || length == 0)
        return std::string();
    return std::string(value);
}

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
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)));
    const std::string description = text(info, "FileDescription");
    const std::string original = text(info, "OriginalFilename");
    std::printf("%s: %s, FileVersion %s, ProductVersion %s, %s, \"%s\"\n", file, numbers,
                text(info, "FileVersion").c_str(), text(info, "ProductVersion").c_str(), original.c_str(),
                description.c_str());
    return numbers == expected && text(info, "FileVersion") == expected && text(info, "ProductVersion") == expected &&
           !description.empty() && original == baseName(file);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_version VERSION FILE...\n");
        return 2;
    }
    bool good = true;
    for (int i = 2; i < argc; ++i)
        good = check(argv[1], argv[i]) && good;
    return good ? 0 : 1;
}
