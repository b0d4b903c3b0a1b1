#!/usr/bin/env bash
# Usage: check_debian_package.sh BUILD_DIR CPACK CMAKE LIBDIR
# Builds the Debian package of BUILD_DIR with CPack and takes it apart in a
# scratch folder, installing nothing into the system: the files it holds, its
# control data (Depends, shlibs, the ldconfig call), its manual pages and
# completions, the programs run from the unpacked tree against each other, and
# the same file list from `cmake --install` into a scratch prefix. Where
# apt-get is present, a simulated `apt-get install ./FILE.deb` shows that
# its dependencies resolve.
set -euo pipefail
build=$1 cpack=$2 cmake=$3 libdir=$4
work=$build/debian-package-check
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
debs=("$work"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one .deb in $work/out, found: ${debs[*]}"
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" >"$work/contents.txt"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

# The files, as dpkg-deb lists them (type and path).
listed() { grep -qE "^$1.* \./usr/$2( -> .*)?\$" "$work/contents.txt"; }
lib=$libdir/libostrel_qx768.so
for entry in \
    "-rwxr-xr-x bin/qx768-poll" \
    "-rwxr-xr-x bin/qx768-sim" \
    "-rw-r--r-- $lib.1.0.0" \
    "l $lib.1" \
    "l $lib" \
    "-rw-r--r-- include/ostrel_qx768/records.h" \
    "-rw-r--r-- share/man/man1/qx768-poll.1.gz" \
    "-rw-r--r-- share/man/man1/qx768-sim.1.gz" \
    "-rw-r--r-- share/bash-completion/completions/qx768-poll" \
    "-rw-r--r-- share/bash-completion/completions/qx768-sim" \
    "-rw-r--r-- share/doc/ostrel-qx768/examples/tags.txt" \
    "-rw-r--r-- share/doc/ostrel-qx768/examples/plant.mem" \
    "-rw-r--r-- share/doc/ostrel-qx768/README.md" \
    "-rw-r--r-- share/doc/ostrel-qx768/docs/integrating.md" \
    "-rw-r--r-- share/doc/ostrel-qx768/docs/examples/minimal_host.cpp"; do
    listed "${entry%% *}" "${entry#* }" || fail "not in the package as ${entry%% *}: /usr/${entry#* }"
done
not_root=$(grep -vE ' root/root ' "$work/contents.txt" || true)
[ -z "$not_root" ] || fail "files not owned by root/root: $not_root"

# The library by its soname, the links pointing down to the real file.
root=$work/root/usr
soname=$(readelf -d "$root/$lib.1.0.0" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
[ "$soname" = "libostrel_qx768.so.1" ] || fail "soname is '$soname', not libostrel_qx768.so.1"
[ "$(readlink "$root/$lib.1")" = "libostrel_qx768.so.1.0.0" ] || fail "$lib.1 points to $(readlink "$root/$lib.1")"
[ "$(readlink -f "$root/$lib")" = "$(readlink -f "$root/$lib.1.0.0")" ] || fail "$lib does not lead to the library"

# Control data: the runtime dependencies, the shlibs entry, ldconfig.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt5core5a libqt5serialport5 libqt5network5 libmodbus5 libstdc++6 libc6; do
    grep -qxF "$package" <<<"$(sed -E 's/ *\([^)]*\)//g; s/, */\n/g' <<<"$depends")" || fail "Depends lacks $package"
done
arch=$(dpkg-deb -f "$deb" Architecture)
machine=$(readelf -h "$root/bin/qx768-poll" | sed -nE 's/^ *Class: *(.*)/\1/p')
case "$machine:$arch" in ELF64:amd64 | ELF32:i386 | ELF64:arm64 | ELF32:armhf) ;; *) fail "Architecture $arch for $machine programs" ;; esac
grep -qE '^libostrel_qx768 1 ostrel-qx768 \(>= ' "$work/control/shlibs" 2>/dev/null ||
    fail "shlibs does not name libostrel_qx768 1: $(cat "$work/control/shlibs" 2>/dev/null)"
for script in postinst postrm; do
    grep -q ldconfig "$work/control/$script" 2>/dev/null || fail "$script does not run ldconfig"
done

# Manual pages: gzip streams of roff pages that name their program.
for page in qx768-poll qx768-sim; do
    file=$root/share/man/man1/$page.1.gz
    [ -f "$file" ] || continue
    gzip -t "$file" || fail "$page.1.gz is not a gzip stream"
    grep -qF ".TH \"$page\" \"1\"" <<<"$(zcat "$file")" || fail "$page.1.gz has no .TH line for $page(1)"
    if command -v man >/dev/null && command -v groff >/dev/null; then
        if ! out=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || [ -n "$out" ]; then
            fail "man -l $page.1.gz: $out"
        fi
    fi
done

# Completions: sourced in a plain bash, they complete options and values.
complete_words() { # completion-file line... : prints COMPREPLY of the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
             f=$(complete -p "$1" | sed -E "s/.* -F ([^ ]+) .*/\1/"); "$f"; printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$@"
}
comp=$root/share/bash-completion/completions
[ "$(complete_words "$comp/qx768-poll" qx768-poll --pari | tr '\n' ' ')" = "--parity " ] ||
    fail "qx768-poll --pari does not complete to --parity"
[ "$(complete_words "$comp/qx768-poll" qx768-poll --parity '' | tr '\n' ' ')" = "even none odd " ] ||
    fail "qx768-poll --parity does not offer none, even, odd"
[ "$(complete_words "$comp/qx768-poll" qx768-poll --write-mode = i | tr '\n' ' ')" = "image " ] ||
    fail "qx768-poll --write-mode=i does not complete to image"
[ "$(complete_words "$comp/qx768-sim" qx768-sim --stat | tr '\n' ' ')" = "--station --stations " ] ||
    fail "qx768-sim --stat does not complete to --station and --stations"

# The unpacked programs, run from the scratch root: qx768-poll finds the
# packaged library beside its bin folder and starts the packaged simulator.
if out=$(cd "$work" && "$root/bin/qx768-poll" --simulate --once --tags "$root/share/doc/ostrel-qx768/examples/tags.txt" 2>&1); then
    grep -qE '^speed .*[^0-9]1100([^0-9]|$)' <<<"$out" || fail "qx768-poll from the package: no speed 1100 in: $out"
else
    fail "qx768-poll from the package failed: $out"
fi

# cmake --install lays out the same files (a scratch prefix: no ldconfig).
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
(cd "$work/prefix" && find . ! -type d | sort) >"$work/installed.txt"
(cd "$root" && find . ! -type d | sort) >"$work/packaged.txt"
diff -u "$work/packaged.txt" "$work/installed.txt" >"$work/install.diff" ||
    fail "cmake --install and the package differ: $(cat "$work/install.diff")"

# Dependencies that the machine's package sources can satisfy.
if command -v apt-get >/dev/null; then
    apt-get -s -q install "$deb" >"$work/apt.log" 2>&1 || fail "apt-get -s install: $(tail -5 "$work/apt.log")"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures checks of $(basename "$deb") failed"
    exit 1
fi
echo "$(basename "$deb"): all checks passed"
