# Sourced by the scripts that build the Windows edition's libraries from
# Debian's source packages, so that each library is built from exactly the
# release the Linux edition links (the installed binary package's source
# version), or not at all:
#
#   ensure_deb_src NAME        deb-src entries for every suite of the system
#   debian_source NAME SOURCE BINARY WORK
#                              unpacks SOURCE at BINARY's installed version
#                              into WORK and prints the tree's folder
#   require_debian_source NAME SOURCE BINARY
#                              stops unless the archive has that source
#   newest_with_source SOURCE BINARY
#                              BINARY's newest version whose source the
#                              archive serves
#   installed_source_version BINARY
#                              the source version BINARY is installed from
#
# NAME is the library (or the group of them) for the messages. A failure
# stops the script with a message that says what to do: nothing falls back
# to another release.

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
deb_src_file=/etc/apt/sources.list.d/porumeka-deb-src.sources

# One line per entry of the system's package sources, for the system's own
# suites (SUITE and SUITE-*, such as -updates and -security):
# "TYPE URI SUITE SIGNED-BY COMPONENTS...", from one-line lists and deb822
# .sources files alike; SIGNED-BY is "-" when the entry names none.
# Our own deb-src file is left out with SKIP given.
source_entries() { # [SKIP]
  local skip=${1:-} f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$skip" ] || continue
    awk -v s="$suite" '
      $1 == "deb" || $1 == "deb-src" {
        type = $1; i = 2; signed = "-"
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
            if ($i ~ /\]$/) break
          }
          i++
        }
        uri = $i; sub(/\/$/, "", uri); su = $(i + 1); comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps " " $j
        if (su == s || index(su, s "-") == 1) print type, uri, su, signed comps
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$skip" ] || continue
    awk -v s="$suite" '
      function flush(   t, u, x, nt, nu, ns, a, b, c) {
        if (enabled != "no") {
          nt = split(types, t, " "); nu = split(uris, u, " "); ns = split(suites, x, " ")
          for (a = 1; a <= nt; a++) for (b = 1; b <= nu; b++) for (c = 1; c <= ns; c++) {
            sub(/\/$/, "", u[b])
            if (x[c] == s || index(x[c], s "-") == 1) print t[a], u[b], x[c], (signed == "" ? "-" : signed), comps
          }
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^[ \t]+/, "") }
      key == "types" { types = $0 }
      key == "uris" { uris = $0 }
      key == "suites" { suites = $0 }
      key == "components" { comps = $0 }
      key == "signed-by" { signed = $0 }
      key == "enabled" { enabled = tolower($0) }
      END { flush() }' "$f"
  done
}

# Makes sure apt can fetch source packages from every suite the system
# takes binary packages from (the release, its updates and its security
# updates alike): a deb-src entry beside each deb entry, the missing ones
# in a file of our own, written as root, followed by apt-get update.
ensure_deb_src() { # NAME
  local name=$1 wanted current
  wanted=$(source_entries "$deb_src_file" | awk '
    $1 == "deb-src" { have[$2 " " $3] = 1; next }
    $1 == "deb" { key = $2 " " $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key; line[key] = $0 } }
    END {
      for (k = 1; k <= n; k++) {
        key = order[k]
        if (key in have) continue
        split(line[key], f, " ")
        comps = ""; for (j = 5; j in f; j++) comps = comps (comps == "" ? "" : " ") f[j]
        signed = f[4] == "-" ? "/usr/share/keyrings/debian-archive-keyring.gpg" : f[4]
        printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n", (k > 1 && printed ? "\n" : ""), f[2], f[3], comps, signed
        printed = 1
      }
    }')
  if [ -z "$(source_entries | awk '$1 == "deb"')" ]; then
    echo "$name: the package sources name no deb entry for $suite to take deb-src entries from" >&2
    exit 1
  fi
  current=$(cat "$deb_src_file" 2>/dev/null || true)
  [ "$wanted" = "$current" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$name: apt needs deb-src entries for every suite of $suite; run this script once as root to add them to $deb_src_file:" >&2
    echo "$wanted" >&2
    exit 1
  fi
  if [ -z "$wanted" ]; then
    echo "$name: the system's own entries give every suite its deb-src; $deb_src_file goes"
    rm -f "$deb_src_file"
  else
    echo "$name: deb-src entries for $(awk '/^Suites:/ { printf "%s%s", sep, $2; sep = ", " }' <<<"$wanted") in $deb_src_file"
    printf '%s\n' "$wanted" >"$deb_src_file"
  fi
  apt-get -o DPkg::Lock::Timeout=600 update
}

# The source version (epoch included) the binary package BINARY is
# installed from; stops when it is not installed.
installed_source_version() { # BINARY
  local version
  version=$(dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$1" 2>/dev/null || true)
  if [ "${version%% *}" != installed ]; then
    echo "$1 is not installed: the Windows edition's libraries are built from the release the Linux edition links (tools/setup-debian.sh installs it)" >&2
    exit 1
  fi
  echo "${version#* }"
}

# The versions of SOURCE that the source indexes apt has hold, one a line.
source_versions() { # SOURCE
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}

# Whether the archive serves the source package SOURCE at VERSION: its
# .dsc is fetched (with apt's own downloader) into a scratch folder. An
# index may list a source whose files its mirror does not serve.
source_fetchable() { # SOURCE VERSION
  local uri scratch ok=1
  uri=$(apt-get source --print-uris --only-source "$1=$2" 2>/dev/null | awk -F"'" '$2 ~ /\.dsc$/ { print $2; exit }')
  [ -n "$uri" ] || return 1
  scratch=$(mktemp -d)
  chmod 777 "$scratch"
  /usr/lib/apt/apt-helper download-file "$uri" "$scratch/p.dsc" >/dev/null 2>&1 && ok=0
  rm -rf "$scratch"
  return $ok
}

# The newest version of the binary package BINARY (built from SOURCE)
# whose source the archive serves, or nothing.
newest_with_source() { # SOURCE BINARY
  local version
  for version in $(apt-cache madison "$2" 2>/dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | sort -u | sort -rV); do
    # A binary-only rebuild (+bN) comes from the source without it.
    if source_fetchable "$1" "${version%+b[0-9]*}"; then
      echo "$version"
      return 0
    fi
  done
}

# Stops, saying what to do, unless the source indexes hold SOURCE at the
# version BINARY is installed from: otherwise the Linux library is of a
# release the archive no longer has (or not yet has as source), and the two
# editions would differ.
require_debian_source() { # NAME SOURCE BINARY
  local name=$1 source=$2 binary=$3 version
  version=$(installed_source_version "$binary") || exit 1
  source_versions "$source" | grep -qxF "$version" && return 0
  # The source indexes may be older than the binary ones.
  if [ "$(id -u)" -eq 0 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update >/dev/null
    source_versions "$source" | grep -qxF "$version" && return 0
  fi
  echo "$name: the Linux edition's $binary is $version, but no suite's sources hold $source $version" \
    "(they hold: $(source_versions "$source" | paste -sd ' ' -)); add a deb-src source that serves it," \
    "or let PORUMEKA_ALIGN_LIBRARIES=1 bash tools/setup-debian.sh, as root, install the newest $binary" \
    "whose source the archive serves (it may undo a security update on this machine); then build again" >&2
  exit 1
}

# Unpacks the source package SOURCE at the version BINARY is installed from
# into WORK with apt-get source, checks that the unpacked tree is that
# version, and prints its folder.
debian_source() { # NAME SOURCE BINARY WORK
  local name=$1 source=$2 binary=$3 work=$4 version tree built
  require_debian_source "$name" "$source" "$binary"
  version=$(installed_source_version "$binary")
  mkdir -p "$work"
  (cd "$work" && apt-get source --only-source "$source=$version") >&2 || {
    echo "$name: apt-get source could not fetch $source $version, the release of the Linux edition's" \
      "$binary; add a deb-src source that serves it, or let PORUMEKA_ALIGN_LIBRARIES=1" \
      "bash tools/setup-debian.sh, as root, install the newest $binary whose source the archive serves" \
      "(it may undo a security update on this machine); then build again" >&2
    exit 1
  }
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$source-*" | head -n 1)
  built=$( [ -n "$tree" ] && dpkg-parsechangelog -l "$tree/debian/changelog" -S Version 2>/dev/null || true)
  if [ "$built" != "$version" ]; then
    echo "$name: apt-get source unpacked ${tree:-no tree} of $source ${built:-(no version)}, not $version" >&2
    exit 1
  fi
  echo "$tree"
}
