# Sourced by the scripts that build the Windows edition's libraries from
# Debian's source packages: ensure_deb_src NAME makes sure `apt-get source`
# can fetch for the suite the system runs, adding (as root) a deb-src entry
# in a file of its own, with the URI of the system's own deb entry for that
# suite, when there is none. NAME is the library, for the messages.
# wanted_of and source_tree name the source package to fetch and find the
# tree it unpacked into.

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")

# The URI of the first deb entry for the suite, from one-line lists and
# deb822 .sources files alike.
deb_uri() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v s="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                        if ($(i + 1) == s) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$suite" 'function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " s " ") && uris != "") { split(uris, u, " "); print u[1]; found = 1 } types = suites = uris = "" }
      /^[ \t]*$/ { flush(); if (found) exit; next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      END { if (!found) flush() }' "$f"
  done | head -n 1
}

has_deb_src() {
  grep -Eqs "^deb-src[[:space:]].*[[:space:]]$suite[[:space:]]" /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$suite" 'BEGIN { RS = ""; r = 1 } /(^|\n)Types:[^\n]*deb-src/ && $0 ~ ("Suites:[^\n]*[ \t]" s "([ \t]|\n|$)") { r = 0 } END { exit r }' "$f" && return 0
  done
  return 1
}

ensure_deb_src() {
  local name=$1 uri
  has_deb_src && return 0
  uri=$(deb_uri)
  if [ -z "$uri" ]; then
    echo "$name: no deb entry for $suite to take a deb-src entry from" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "$name: apt needs a deb-src entry for $suite ($uri); run this script once as root to add it" >&2
    exit 1
  fi
  echo "$name: adding a deb-src entry for $suite ($uri)"
  cat > /etc/apt/sources.list.d/porumeka-deb-src.sources <<SRC
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get -o DPkg::Lock::Timeout=600 update
}

# The source package SOURCE as apt-get source takes it, at the version of
# the installed binary package BINARY (the Linux edition's library), or
# the suite's when that is not installed.
wanted_of() { # SOURCE BINARY
  local version
  version=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
  echo "$1${version:+=$version}"
}

# The folder directly in WORK whose name matches PATTERN and which holds
# FILE: the tree apt-get source unpacked. Without one, says so for NAME and
# exits.
source_tree() { # NAME WORK PATTERN FILE
  local d
  d=$(find "$2" -mindepth 1 -maxdepth 1 -type d -name "$3" | head -n 1)
  if [ -z "$d" ] || [ ! -f "$d/$4" ]; then
    echo "$1: apt-get source gave no $3 source tree in $2" >&2
    exit 1
  fi
  echo "$d"
}
