#!/usr/bin/env bash
# Usage: check_windows_installer.sh ZIP SETUP.EXE BUILD_DIR
# Checks the Windows package: the zip holds what an integrator needs, and the
# installer, run silently under Wine in the Wine prefix of the running session
# (scripts/wine-session; $WINEPREFIX, else BUILD_DIR/wine), keeps its promises:
#   - the zip holds the DLL with the DLLs a host ships beside it, the header,
#     the import library and .def, the Qt SDK, the guides and their hosts, the
#     licences and a notice naming the source versions of this build; and the
#     programs with their manifests and private runtime where the build makes
#     them; every binary stripped;
#   - the guide's two hosts compile and link from the unpacked zip alone with
#     the guide's command line: every header and library the compiler and
#     linker open is in the package or the compiler's own folders;
#   - every shipped binary of ours and the installer carry the version of
#     this build (the build number from git, computed here) with publisher
#     and copyright;
#   - /S installs exactly the zip's tree, unchanged, into Program
#     Files\ostrel_qx768, plus its uninstaller, registers it with its
#     publisher, and leaves PATH alone; the minimal host runs with the DLLs of
#     bin/ beside it, and finds none without them;
#   - /S /ADDTOPATH over it adds the tools folder to the system PATH once;
#     that folder holds no DLL; the tools run from PATH, the poller with the
#     driver and the simulator; a host with no DLL beside it still finds none;
#   - uninstall.exe /S removes every file and folder, the PATH entry (PATH is
#     as before the install), the entry in the list of programs and its copy
#     in %TEMP%; an install with /D= into folders that did not exist leaves
#     none of them after its uninstall.
set -euo pipefail
absolute() { (cd "$(dirname "$1")" && echo "$PWD/$(basename "$1")"); }
zip=$(absolute "$1") setup=$(absolute "$2") build=$(absolute "$3")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cxx=i686-w64-mingw32-g++-posix

installed="$WINEPREFIX/drive_c/Program Files/ostrel_qx768"
tools_dir='C:\Program Files\ostrel_qx768\tools'
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ostrel_qx768'
work=$build/installer-check
rm -rf "$work"
mkdir -p "$work/host" "$work/host-with-dlls" "$work/zip"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

system_path() { wine reg query "$env_key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
registry_value() { wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
registered() { [ -n "$(registry_value DisplayVersion)" ]; }
# How often the tools folder stands in PATH (case-insensitive, as Windows compares).
path_entries() { system_path | tr ';' '\n' | grep -icxF "$tools_dir" || true; }
temp_dir=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
uninstaller_copies() { find "$temp_dir" -maxdepth 1 -iname '~nsu*.tmp' 2>/dev/null | sort; }
# The uninstaller runs on from a copy of itself in %TEMP%, so its end shows
# only as the installed folder and that copy going away.
wait_uninstalled() {
  for _ in $(seq 1 120); do
    if [ ! -e "$1" ] && [ -z "$(uninstaller_copies)" ]; then return; fi
    sleep 0.5
  done
}

# The zip.
unzip -q "$zip" -d "$work/zip"
stage=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d)
echo "zip: $(basename "$zip"), $(find "$stage" -type f | wc -l) files"
wanted=(bin/ostrel_qx768.dll bin/Qt5Core.dll bin/libgcc_s_dw2-1.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll
        include/ostrel_qx768/records.h lib/libostrel_qx768.dll.a lib/ostrel_qx768.def
        sdk/qt5/include/QtCore/QByteArray sdk/qt5/include/QtCore/qglobal.h sdk/qt5/include/QtCore/qconfig.h
        sdk/qt5/lib/libQt5Core.a
        doc/integrating.md doc/windows.md doc/captures.md doc/qx768-poll.txt doc/qx768-sim.txt
        doc/examples/minimal_host.cpp doc/examples/serial_host.cpp
        examples/tags.txt examples/plant.mem README.txt README.md
        licenses/NOTICE.txt licenses/qt5/copyright licenses/qt5/LGPL-3.txt licenses/qt5/GPL-3.txt
        licenses/qt5/GPL-2.txt licenses/mingw-w64-runtime/gcc-copyright licenses/mingw-w64-runtime/GPL-3.txt
        licenses/mingw-w64-runtime/mingw-w64-copyright)
# The programs the build makes, as scripts/package-windows finds them.
targets=$(cmake --build "$build" --target help)
tools=()
for tool in qx768-poll qx768-sim; do
  if grep -qw "$tool" <<<"$targets"; then tools+=("$tool"); fi
done
for tool in "${tools[@]}"; do
  wanted+=("tools/$tool.exe" "tools/$tool.exe.manifest")
done
if [ "${#tools[@]}" -gt 0 ]; then
  wanted+=(tools/qx768-runtime/qx768-runtime.manifest tools/qx768-runtime/ostrel_qx768.dll
           tools/qx768-runtime/Qt5Core.dll tools/qx768-runtime/libwinpthread-1.dll)
fi
if grep -qw qx768-poll <<<"$targets"; then wanted+=(tools/qx768-runtime/Qt5Network.dll); fi
if grep -qw qx768-sim <<<"$targets"; then wanted+=(licenses/libmodbus/copyright licenses/libmodbus/LGPL-2.1.txt); fi
for f in "${wanted[@]}"; do
  [ -f "$stage/$f" ] || fail "the zip lacks $f"
done
for f in "$stage"/bin/* "$stage"/tools/*.exe "$stage"/tools/qx768-runtime/*.dll; do
  [ -f "$f" ] || continue
  if i686-w64-mingw32-objdump -h "$f" | grep -q '\.debug_'; then fail "${f#"$stage"/} is not stripped"; fi
done
if [ -n "$(find "$stage/sdk" -path '*/private/*' -print -quit)" ]; then fail "the SDK holds Qt's private headers"; fi
# The notice names the sources this build's Qt and libmodbus came from.
qt_prefix=${QX768_WINDOWS_PREFIX:-$(sed -n 's/^QX768_WINDOWS_PREFIX:PATH=//p' "$build/CMakeCache.txt")}
for source in "$(sed -n 's/^qt=//p' "$qt_prefix/stamp")" "$(sed -n 's/^modbus=//p' "$qt_prefix/stamp")"; do
  [ -z "$source" ] || grep -qF "${source#* }" "$stage/licenses/NOTICE.txt" ||
    fail "licenses/NOTICE.txt does not name the source $source"
done

# The guide's hosts, built from the zip alone with the guide's command line
# (the minimal host's is in integrating.md, the COM port host's in its own
# head), with no search path from the environment. -H lists every header
# read, --trace every library opened: each must lie in the package or in a
# folder the compiler itself searches.
allowed=("$(realpath -s "$stage")")
while read -r dir; do
  [ -d "$dir" ] || continue
  allowed+=("$(realpath -s "$dir")")
  # mingw-w64's headers are links into another folder, which GCC names.
  while read -r target; do allowed+=("$target"); done < <(find "$dir" -maxdepth 1 -type l -exec realpath {} + |
                                                          xargs -r -n1 dirname | sort -u)
done < <(echo | "$cxx" -xc++ -E -v - 2>&1 | sed -n '/^#include <...> search starts here:/,/^End of search list/{s/^ //p}'
         "$cxx" -print-search-dirs | sed -n 's/^libraries: =//p' | tr ':' '\n')
outside() {
  local file dir
  while read -r file; do
    [ -n "$file" ] || continue
    file=$(realpath -s "$file")
    for dir in "${allowed[@]}"; do
      if [ "${file#"$dir"/}" != "$file" ]; then continue 2; fi
    done
    echo "$file"
  done
}
for host in minimal_host serial_host; do
  log="$work/build-$host.log"
  if (cd "$stage" && env -u CPATH -u CPLUS_INCLUDE_PATH -u C_INCLUDE_PATH -u LIBRARY_PATH \
        "$cxx" -std=c++17 -Wall -Wextra -Werror -H -Wl,--trace -Iinclude -isystem sdk/qt5/include \
        -isystem sdk/qt5/include/QtCore "doc/examples/$host.cpp" -Lsdk/qt5/lib -lQt5Core \
        -o "$work/host/$host.exe") >"$log" 2>&1; then
    # Less the compiler's own object of the source, in its temporary folder.
    strays=$(cd "$stage" && { sed -n 's/^\.\+ //p' "$log"; sed -n 's/^\(.*\.\(a\|o\|dll\)\)$/\1/p' "$log"; } |
             grep -v "^${TMPDIR:-/tmp}/cc[^/]*\.o$" | sort -u | outside)
    if [ -n "$strays" ]; then
      fail "$host was built with files from outside the package: $strays"
    else
      echo "$host built from the zip alone ($(grep -c '^\.' "$log") headers, $(grep -c 'sdk/qt5/lib' "$log") Qt libraries)"
    fi
  else
    cat "$log"
    fail "$host does not build from the zip"
  fi
done
[ -f "$work/host/minimal_host.exe" ] || cp "$build/minimal_host.exe" "$work/host/"
cp "$work/host/minimal_host.exe" "$stage"/bin/*.dll "$work/host-with-dlls/"

# The version of this build: the build number as version_resource.cmake
# makes it, from git.
version=$(basename "$zip" | sed -n 's/^ostrel_qx768-\([0-9.]*\)-windows-i686\.zip$/\1/p')
build_number=0
if described=$(git -C "$source_dir" describe --tags --long --match "v$version" 2>/dev/null); then
  build_number=$(sed 's/^.*-\([0-9]*\)-g[0-9a-f]*$/\1/' <<<"$described")
elif count=$(git -C "$source_dir" rev-list --count HEAD 2>/dev/null); then
  build_number=$count
fi
full_version="$version.$build_number"
versioned=("$setup" "$stage/bin/ostrel_qx768.dll")
for tool in "${tools[@]}"; do versioned+=("$stage/tools/$tool.exe"); done
[ "${#tools[@]}" -eq 0 ] || versioned+=("$stage/tools/qx768-runtime/ostrel_qx768.dll")
windows_paths=()
for f in "${versioned[@]}"; do windows_paths+=("$(winepath -w "$f")"); done
if wine "$build/file_version.exe" "$full_version" "${windows_paths[@]}" >"$work/versions.log" 2>&1; then
  echo "version $full_version with publisher and copyright in ${#versioned[@]} files, the installer among them"
else
  cat "$work/versions.log"
  fail "the version resources do not carry $full_version, the publisher and the copyright"
fi

if [ -e "$installed" ]; then
  echo "FAIL: $installed exists before the install"
  exit 1
fi
path_before=$(system_path)
copies_before=$(uninstaller_copies)
echo "installer: $(basename "$setup")"

# 1. Silent install, without PATH: the zip's tree.
if ! wine "$setup" /S >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "silent install exited with an error"
fi
(cd "$stage" && find . -type f | sort) >"$work/expected.txt"
(cd "$installed" 2>/dev/null && find . -type f | sort) >"$work/installed.txt" || true
echo ./uninstall.exe >>"$work/expected.txt"
sort -o "$work/expected.txt" "$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/installed.txt"; then
  fail "the installed files differ from the package's"
fi
while read -r f; do
  if [ "$f" != ./uninstall.exe ] && ! cmp -s "$stage/$f" "$installed/$f"; then
    fail "installed $f differs from the package's"
  fi
done <"$work/expected.txt"
registered || fail "not in the list of programs after the install"
[ "$(registry_value Publisher)" = "$(sed -n 's/^QX768_VENDOR:INTERNAL=//p' "$build/CMakeCache.txt")" ] ||
  fail "the list of programs names the publisher '$(registry_value Publisher)'"
[ "$(path_entries)" -eq 0 ] || fail "PATH changed by an install without /ADDTOPATH"
echo "installed $(grep -c . "$work/installed.txt") files"
if (cd "$work/host-with-dlls" && wine minimal_host.exe) >"$work/host.log" 2>&1 &&
   grep -q "holding register 2 = 42" "$work/host.log"; then
  echo "the minimal host ran with the DLLs of bin/ beside it"
else
  cat "$work/host.log"
  fail "the minimal host did not run with the DLLs of bin/ beside it"
fi
if (cd "$work/host" && wine minimal_host.exe) >"$work/host-alone.log" 2>&1; then
  fail "the minimal host ran with no DLL beside it: the checks of PATH below prove nothing"
fi

# 2. Again, with the PATH entry: the tools, and nothing else, through it.
if [ "${#tools[@]}" -gt 0 ]; then
  if ! wine "$setup" /S /ADDTOPATH >"$work/install-path.log" 2>&1; then
    cat "$work/install-path.log"
    fail "silent install with /ADDTOPATH exited with an error"
  fi
  [ "$(path_entries)" -eq 1 ] || fail "PATH should hold $tools_dir once: $(system_path)"
  dlls=$(find "$installed/tools" -maxdepth 1 -type f -iname '*.dll' -printf '%f ')
  [ -z "$dlls" ] || fail "the folder on PATH holds DLLs: $dlls"
  for tool in "${tools[@]}"; do
    if (cd "$work/host" && wine cmd /c "$tool" --help) >"$work/$tool.log" 2>&1; then
      echo "$tool from PATH: $(tr -d '\r' <"$work/$tool.log" | head -1)"
    else
      cat "$work/$tool.log"
      fail "$tool --help from PATH"
    fi
  done
  if [ -f "$installed/tools/qx768-poll.exe" ] && [ -f "$installed/tools/qx768-sim.exe" ]; then
    if (cd "$work/host" && wine cmd /c qx768-poll --simulate --once -v 7:1:2) >"$work/simulate.log" 2>&1 &&
       tr -d '\r' <"$work/simulate.log" | grep -q '^scan .* give-ups 0'; then
      echo "qx768-poll --simulate from PATH: the driver and qx768-sim.exe found through its manifest"
    else
      cat "$work/simulate.log"
      fail "qx768-poll --simulate --once from PATH"
    fi
  fi
  if (cd "$work/host" && wine minimal_host.exe) >"$work/host-path.log" 2>&1; then
    fail "a host with no DLL beside it found the driver or Qt through PATH"
  fi
fi

# 3. Silent uninstall.
wine "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "silent uninstall exited with an error"
wait_uninstalled "$installed"
if [ -e "$installed" ]; then
  fail "left after the uninstall: $(cd "$installed" && find . | sort | tr '\n' ' ')"
fi
registered && fail "still in the list of programs after the uninstall"
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall: $(system_path); before: $path_before"
[ "$(uninstaller_copies)" = "$copies_before" ] || fail "left in %TEMP%: $(uninstaller_copies)"

# 4. /D= into folders that do not exist: the uninstall removes them all.
top="$WINEPREFIX/drive_c/qx768-check"
if [ -e "$top" ]; then fail "$top exists before the install"; fi
if ! wine "$setup" /S '/D=C:\qx768-check\vendor\ostrel_qx768' >"$work/install-d.log" 2>&1 ||
   [ ! -f "$top/vendor/ostrel_qx768/uninstall.exe" ]; then
  cat "$work/install-d.log"
  fail "silent install with /D= did not install there"
else
  wine "$top/vendor/ostrel_qx768/uninstall.exe" /S >"$work/uninstall-d.log" 2>&1 ||
    fail "silent uninstall of the /D= install exited with an error"
  wait_uninstalled "$top"
  [ ! -e "$top" ] || fail "left after the uninstall of the /D= install: $(cd "$top" && find . | sort | tr '\n' ' ')"
  registered && fail "still in the list of programs after the uninstall of the /D= install"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installer: installed, on PATH, and uninstalled cleanly"
