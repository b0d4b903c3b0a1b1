# Debian source packages, for the scripts that build something from them
# (scripts/bootstrap-windows, scripts/build-unit-test-server). Sourced, not
# run. The caller sets SUDO (empty when root) and may define log().

# The newest source version of package $1 that starts with $2, or nothing.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | grep "^$2" | sort -V | tail -1 || true
}

# apt-get source needs deb-src entries: adds them for the suites and mirrors
# the machine already uses for binaries, so the sources match the installed
# packages. Called when source_version finds nothing.
ensure_deb_src() {
  local name=/etc/apt/sources.list.d/ostrel-qx768-deb-src f
  if declare -F log >/dev/null; then
    log "adding deb-src entries beside the machine's deb entries ($name.*)"
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$name.sources" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f"
    echo
  done | $SUDO tee "$name.sources" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee "$name.list" >/dev/null
  fi
  $SUDO apt-get update -q >&2
}

# Fetches source package $1 at version $2 into folder $3 and unpacks it, with
# Debian's patches applied, into $3/src. apt checks the files against the
# signed index.
fetch_debian_source() {
  (cd "$3" && apt-get source -q --download-only "$1=$2" && dpkg-source -x ./*.dsc src)
}
