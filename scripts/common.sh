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

# Packages that bring a daemon the tests run themselves: it must not be
# left running, since it would hold the ports the tools serve by default
# (dump1090-mutability listens on 127.0.0.1:30002 and 30005).
NO_DAEMON_PACKAGES=(dump1090-mutability)

# Runs apt-get with service starts refused (policy-rc.d answers 101, which
# invoke-rc.d and deb-systemd-invoke obey), unless the machine has a policy
# of its own.
apt_get_without_daemons() {
  local policy=/usr/sbin/policy-rc.d placed=
  if [ ! -e "$policy" ]; then
    as_root sh -c "printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy" && placed=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null
  local rc=$?
  [ -n "$placed" ] && as_root rm -f "$policy"
  return $rc
}

# quiet_daemons PACKAGE...: of the packages just installed, stops and
# disables those of NO_DAEMON_PACKAGES under systemd (a daemon an operator
# set up before is left alone).
quiet_daemons() {
  [ -d /run/systemd/system ] || return 0
  local p d
  for p in "$@"; do
    for d in "${NO_DAEMON_PACKAGES[@]}"; do
      if [ "$p" = "$d" ]; then
        echo "disabling the $d daemon the package set up (the tests run their own)"
        as_root systemctl disable --now "$d" >/dev/null 2>&1
      fi
    done
  done
  return 0
}

APT_UPDATED=
# apt_install PACKAGE...: installs those that are missing, saying which
# first, with no daemon started.
apt_install() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing with apt-get: ${missing[*]}"
  # 32-bit packages (name:i386) need the architecture enabled first.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "enabling the i386 architecture for the 32-bit packages (dpkg --add-architecture i386)"
    as_root dpkg --add-architecture i386 || return 1
    APT_UPDATED=
  fi
  if [ -z "$APT_UPDATED" ]; then
    as_root apt-get update -q || return 1
    APT_UPDATED=1
  fi
  apt_get_without_daemons install -y -q "${missing[@]}" || return 1
  quiet_daemons "${missing[@]}"
}
