#!/usr/bin/env bash
# Usage: check_windows_installer.sh ZIP SETUP.EXE BUILD_DIR
# Checks the Windows package: the zip holds what an integrator needs, and the
# installer, run silently under Wine in the Wine prefix of the running session
# (scripts/wine-session; $WINEPREFIX, else BUILD_DIR/wine), keeps its promises:
#   - the zip holds the DLL, Qt5Core and the MinGW runtime DLLs, the header,
#     the import library and .def, the guide; and the programs with
#     Qt5Network where the build makes them; every binary stripped;
#   - /S installs exactly the zip's tree, unchanged, into Program
#     Files\ostrel_qx768, plus its uninstaller, registers it in the list of
#     programs, and leaves PATH alone (a host elsewhere then finds nothing);
#   - the guide's minimal host builds from the zip (its header and source)
#     with the guide's command line, against the cached Qt
#     ($QX768_WINDOWS_PREFIX, else the build's);
#   - /S /ADDTOPATH over it adds the bin folder to the system PATH once, and
#     that host, in a folder of its own with no DLL beside it, finds the
#     driver, Qt5Core and the MinGW runtime through PATH and runs; so do the
#     tools, where shipped;
#   - uninstall.exe /S removes every file and folder, the PATH entry (PATH is
#     as before the install) and the entry in the list of programs.
set -euo pipefail
absolute() { (cd "$(dirname "$1")" && echo "$PWD/$(basename "$1")"); }
zip=$(absolute "$1") setup=$(absolute "$2") build=$(absolute "$3")
export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

installed="$WINEPREFIX/drive_c/Program Files/ostrel_qx768"
bin_dir='C:\Program Files\ostrel_qx768\bin'
env_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ostrel_qx768'
work=$build/installer-check
rm -rf "$work"
mkdir -p "$work/host" "$work/zip"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

system_path() { wine reg query "$env_key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
registered() { wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep -q DisplayVersion; }
# How often the bin folder stands in PATH (case-insensitive, as Windows compares).
path_entries() { system_path | tr ';' '\n' | grep -icxF "$bin_dir" || true; }

# The zip.
unzip -q "$zip" -d "$work/zip"
stage=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d)
echo "zip: $(basename "$zip"), $(find "$stage" -type f | wc -l) files"
wanted=(bin/ostrel_qx768.dll bin/Qt5Core.dll bin/libgcc_s_dw2-1.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll
        include/ostrel_qx768/records.h lib/libostrel_qx768.dll.a lib/ostrel_qx768.def
        doc/integrating.md doc/windows.md doc/captures.md doc/qx768-poll.txt doc/qx768-sim.txt
        doc/examples/minimal_host.cpp examples/tags.txt examples/plant.mem README.txt README.md)
# The programs the build makes, as scripts/package-windows finds them.
targets=$(cmake --build "$build" --target help)
for tool in qx768-poll qx768-sim; do
  if grep -qw "$tool" <<<"$targets"; then wanted+=("bin/$tool.exe"); fi
done
if grep -qw qx768-poll <<<"$targets"; then wanted+=(bin/Qt5Network.dll); fi
for f in "${wanted[@]}"; do
  [ -f "$stage/$f" ] || fail "the zip lacks $f"
done
for f in "$stage"/bin/*; do
  if i686-w64-mingw32-objdump -h "$f" | grep -q '\.debug_'; then fail "$(basename "$f") is not stripped"; fi
done

# The guide's minimal host, built from the zip as the guide says.
qt=${QX768_WINDOWS_PREFIX:-$(sed -n 's/^QX768_WINDOWS_PREFIX:PATH=//p' "$build/CMakeCache.txt")}
if ! (cd "$stage" && i686-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -Iinclude -isystem "$qt/include" \
        -isystem "$qt/include/QtCore" doc/examples/minimal_host.cpp -L"$qt/lib" -lQt5Core \
        -o "$work/host/minimal_host.exe") >"$work/build-host.log" 2>&1; then
  cat "$work/build-host.log"
  fail "the minimal host does not build from the zip"
  cp "$build/minimal_host.exe" "$work/host/"
else
  echo "the guide's minimal host built from the zip"
fi

if [ -e "$installed" ]; then
  echo "FAIL: $installed exists before the install"
  exit 1
fi
path_before=$(system_path)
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
[ "$(path_entries)" -eq 0 ] || fail "PATH changed by an install without /ADDTOPATH"
echo "installed $(grep -c . "$work/installed.txt") files"
# Without the PATH entry a host elsewhere finds nothing: what step 2 finds,
# it finds through PATH.
if (cd "$work/host" && wine minimal_host.exe) >"$work/host-without-path.log" 2>&1; then
  fail "the minimal host ran without the PATH entry: the check below proves nothing"
fi

# 2. Again, with the PATH entry: a host elsewhere finds everything through it.
if ! wine "$setup" /S /ADDTOPATH >"$work/install-path.log" 2>&1; then
  cat "$work/install-path.log"
  fail "silent install with /ADDTOPATH exited with an error"
fi
[ "$(path_entries)" -eq 1 ] || fail "PATH should hold $bin_dir once: $(system_path)"
if (cd "$work/host" && wine minimal_host.exe) >"$work/host.log" 2>&1 &&
   grep -q "holding register 2 = 42" "$work/host.log"; then
  echo "the minimal host ran against the installed driver, found through PATH"
else
  cat "$work/host.log"
  fail "the minimal host did not run against the installed driver through PATH"
fi
for tool in qx768-poll qx768-sim; do
  if [ -f "$stage/bin/$tool.exe" ]; then
    if (cd "$work/host" && wine cmd /c "$tool" --help) >"$work/$tool.log" 2>&1; then
      echo "$tool from PATH: $(tr -d '\r' <"$work/$tool.log" | head -1)"
    else
      cat "$work/$tool.log"
      fail "$tool --help from PATH"
    fi
  fi
done

# 3. Silent uninstall. The uninstaller runs on from a copy of itself in the
# temporary folder, so its end shows only as the folder going away.
wine "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "silent uninstall exited with an error"
for _ in $(seq 1 120); do
  [ -e "$installed" ] || break
  sleep 0.5
done
if [ -e "$installed" ]; then
  fail "left after the uninstall: $(cd "$installed" && find . | sort | tr '\n' ' ')"
fi
registered && fail "still in the list of programs after the uninstall"
[ "$(system_path)" = "$path_before" ] || fail "PATH after the uninstall: $(system_path); before: $path_before"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installer: installed, on PATH, and uninstalled cleanly"
