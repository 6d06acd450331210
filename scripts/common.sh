# Shared by the project's scripts: logging and installing missing Debian
# packages (as root, or through sudo). Source it from the repository root.

log() { printf '\n=== %s\n' "$*"; }

# --- packages ---------------------------------------------------------------

# Packages every build needs, plus those the team lists in scripts/packages.txt
# (one per line; blank lines and # comments ignored).
BASE_PACKAGES=(cmake ninja-build g++ gcc binutils pkgconf googletest libgtest-dev libgmock-dev
               libbenchmark-dev)
listed_packages() {
  [ -f scripts/packages.txt ] && sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/packages.txt | grep -v '^$'
  return 0
}

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null; then sudo "$@"
  else echo "root needed for: $*" >&2; return 1
  fi
}

APT_UPDATED=
# apt_install PACKAGE...: installs those that are missing.
apt_install() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  # 32-bit packages (name:i386) need the architecture enabled first.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386 || return 1
    APT_UPDATED=
  fi
  if [ -z "$APT_UPDATED" ]; then
    as_root apt-get update -q || return 1
    APT_UPDATED=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null
}
