#!/usr/bin/env bash
# The save where other users, the kernel's settings, failing disks and kills
# could turn it against its user, run through save-beside (the save
# operation's file half) as the unprivileged user nobody, or as root:
#
#   faults.sh CASE
#
#   shared-folder  two users in a sticky folder every user may write (as
#                  /tmp): the other user's link to the user's file, a
#                  dangling link of the other user's and a bait file are
#                  refused with the creation error and left as they were; a
#                  second name of the user's file made by someone else is
#                  replaced alone; the user's own links still have their
#                  targets written. With fs.protected_symlinks and
#                  fs.protected_regular each 0 and 1 (set for the test, put
#                  back after), for root and for nobody.
#   full-disk      a full ext2 file system (which can't reserve room) on a
#                  loop device: a hard-linked output, rewritten in place,
#                  readable or write-only; a plain one; a new one: the JPEG
#                  error and every earlier byte, no temporary left; then the
#                  disk filling up while room is reserved (strace's ENOSPC).
#   injected       strace's fault injection on tmpfs, ext2, ext4 and the
#                  scratch folder's file system: EIO at fsync and at
#                  ftruncate, SIGKILL at link, rename and ftruncate: the
#                  earlier file byte for byte or the complete new one, and a
#                  temporary a kill leaves is gone after the next save.
#   kills          100 kills at random moments of a save on each of tmpfs,
#                  ext2 and ext4 (which have unnamed files), and on vfat
#                  (which has none): the earlier file or the new one every
#                  time, and no temporary after the next save.
#
# From CTest: SAVE_BESIDE names the tool. Exits 77, saying why, where the
# machine can't run the case (not root, no loop device, no strace).
set -uo pipefail

case_name=${1:?usage: faults.sh CASE}
: "${SAVE_BESIDE:?SAVE_BESIDE must name save-beside}"

log() { echo "[save.$case_name] $*"; }
fail() {
  echo "[save.$case_name] FAIL: $*" >&2
  exit 1
}
skip() {
  log "SKIP: $*"
  exit 77
}

[ "$(id -u)" = 0 ] || skip "making files of two users and mounting file systems needs root"
command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
umask 022

scratch=$(mktemp -d /tmp/porumeka-save.XXXXXX) || fail "no scratch folder"
chmod 755 "$scratch"
mounts=()
restore_sysctls=()
cleanup() {
  local m setting
  for setting in "${restore_sysctls[@]}"; do
    echo "${setting#*=}" >"${setting%%=*}"
  done
  for m in "${mounts[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A copy every user may run, whatever the path to the build folder allows.
mkdir -p "$scratch/bin"
cp "$SAVE_BESIDE" "$scratch/bin/save-beside"
chmod 755 "$scratch/bin" "$scratch/bin/save-beside"
tool=$scratch/bin/save-beside

readonly nobody_uid=$(id -u nobody) nobody_gid=$(id -g nobody)
# The other user needs no account: setpriv takes a number.
readonly other_uid=64101 other_gid=64101
as() { # as root|nobody|other COMMAND...
  local who=$1
  shift
  case $who in
    root) "$@" ;;
    nobody) setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups -- "$@" ;;
    other) setpriv --reuid="$other_uid" --regid="$other_gid" --clear-groups -- "$@" ;;
  esac
}
owner_of() { case $1 in root) echo 0:0 ;; nobody) echo "$nobody_uid:$nobody_gid" ;; other) echo "$other_uid:$other_gid" ;; esac; }

# Runs a save as $1 beside the source $2 (size $3): sets status and said.
status=
said=
save() { # save WHO SOURCE [SIZE] [PREFIX...]
  local who=$1 source=$2 size=${3:-480x480}
  shift 3 2>/dev/null || shift $#
  said=$(as "$who" "$@" "$tool" "$source" "$size" 2>&1 >/dev/null)
  status=$?
}
expect_saved() { [ "$status" = 0 ] || fail "$1: the save failed ($status): $said"; }
expect_refused() { # what: the creation error for the output $2
  [ "$status" = 1 ] || fail "$1: expected the creation error, the save ended with $status: $said"
  [ "$said" = "ファイル $2 を作成できません" ] || fail "$1: expected the creation error, got: $said"
}
expect_write_error() {
  [ "$status" = 1 ] || fail "$1: expected the JPEG error, the save ended with $status: $said"
  [[ $said == "JPEG エラー #"* ]] || fail "$1: expected the JPEG error, got: $said"
}
expect_killed() { [ "$status" = 137 ] || fail "$1: the save was not killed ($status): $said"; }

# The bytes a save of each size writes: saved once, as root, in a folder of
# its own.
new_bytes() { # SIZE: prints the file holding them
  local file="$scratch/new-$1.jpg"
  if [ ! -e "$file" ]; then
    mkdir -p "$scratch/reference-$1"
    : >"$scratch/reference-$1/reference.jpg"
    "$tool" "$scratch/reference-$1/reference.jpg" "$1" >/dev/null || fail "save-beside could not save"
    mv "$scratch/reference-$1/ポルメカ ～ reference.jpg" "$file"
  fi
  echo "$file"
}
# An earlier output of COUNT bytes.
earlier_bytes() { # FILE COUNT
  head -c "$2" /dev/urandom >"$1"
  [ "$(stat -c %s "$1")" = "$2" ] || fail "could not make $1"
}
temporaries() { # FOLDER: the count of our temporaries in it
  find "$1" -maxdepth 1 -name '.porumeka-*' | wc -l
}
same() { cmp -s "$1" "$2"; }

# A file system of TYPE and SIZE (MiB) on a loop device, mounted for the
# test at $mounted.
# A file system the kills run on beside the others may be missing (not
# built into the kernel): then false, and $mount_missing says why.
note_missing() { mount_missing=$1; }
mounted=
mount_missing=
mount_image() { # TYPE SIZE [optional]
  local type=$1 size=$2 at="$scratch/mnt-$1" unavailable=skip
  [ "${3:-}" = optional ] && unavailable=note_missing
  mkdir -p "$at"
  if [ "$type" = tmpfs ]; then
    mount -t tmpfs -o "size=${size}m,mode=0755" porumeka-save "$at" 2>"$scratch/mount.err" ||
      { $unavailable "no tmpfs could be mounted: $(head -n1 "$scratch/mount.err")"; return 1; }
  else
    truncate -s "${size}M" "$scratch/$type.img"
    case $type in
      ext2 | ext4) mkfs."$type" -q -F "$scratch/$type.img" >/dev/null 2>&1 ;;
      vfat) mkfs.vfat "$scratch/$type.img" >/dev/null 2>&1 ;;
    esac || { $unavailable "mkfs.$type is missing or failed (e2fsprogs, dosfstools)"; return 1; }
    local options=loop
    # vfat has no owners: every file is the test user's.
    [ "$type" = vfat ] && options="loop,uid=$nobody_uid,gid=$nobody_gid,umask=022"
    mount -o "$options" "$scratch/$type.img" "$at" 2>"$scratch/mount.err" ||
      { $unavailable "no $type image could be mounted on a loop device: $(head -n1 "$scratch/mount.err")"; return 1; }
  fi
  mounts+=("$at")
  mounted=$at
}

# Whether strace can trace and inject here (a container may refuse ptrace):
# false, saying why, where not.
strace_works() {
  if ! command -v strace >/dev/null; then
    strace_missing="strace is missing"
    return 1
  fi
  if ! strace -f -qq -o /dev/null true 2>"$scratch/strace.err"; then
    strace_missing="strace can't trace here (ptrace refused?): $(head -n1 "$scratch/strace.err")"
    return 1
  fi
  # A sanitized build's leak check can't run under a tracer.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# ---- shared-folder ----------------------------------------------------------

# Sets /proc/sys/fs/NAME to VALUE, to be put back when the test ends; false
# where the system's settings can't be written (a container).
set_sysctl() {
  local file=/proc/sys/fs/$1
  local was
  was=$(cat "$file") || return 1
  echo "$2" 2>/dev/null >"$file" || return 1
  restore_sysctls=("$file=$was" "${restore_sysctls[@]}")
}

shared_folder_cases() { # VICTIM
  local victim=$1 owner home shared out target listing
  owner=$(owner_of "$victim")
  home="$scratch/home-$victim"
  shared="$scratch/shared"
  rm -rf "$home" "$shared"
  mkdir -p "$home/pictures" "$shared"
  chmod 1777 "$shared"
  printf 'the user'\''s own file' >"$home/secret"
  chmod 600 "$home/secret"
  chown -R "$owner" "$home"
  chmod 700 "$home"
  # The user's picture, dropped in the shared folder.
  as "$victim" sh -c ": >'$shared/cat.jpg'"
  out="$shared/ポルメカ ～ cat.jpg"
  local new
  new=$(new_bytes 480x480)
  local secret_sum
  secret_sum=$(cksum <"$home/secret")
  for what in others-link others-dangling-link bait others-second-name own-link own-dangling-link own-file; do
    rm -f "$out" "$home/pictures/"*
    case $what in
      others-link) as other ln -s "$home/secret" "$out" ;;
      others-dangling-link) as other ln -s "$home/made.jpg" "$out" ;;
      bait) as other sh -c "printf bait >'$out' && chmod 666 '$out'" ;;
      # A second name that someone else made (as fs.protected_hardlinks=0
      # lets anyone do with a file they may read; root here).
      others-second-name) ln "$home/secret" "$out" ;;
      own-link)
        as "$victim" sh -c "printf earlier >'$home/pictures/real.jpg' && ln -s '$home/pictures/real.jpg' '$out'"
        ;;
      own-dangling-link) as "$victim" ln -s "$home/pictures/made.jpg" "$out" ;;
      own-file) as "$victim" sh -c "printf earlier >'$out' && chmod 640 '$out'" ;;
    esac
    listing=$(ls -A "$shared")
    local before
    before=$(stat -c '%U:%G %a %h %N' "$out")
    save "$victim" "$shared/cat.jpg"
    local label="$victim, $what"
    case $what in
      others-link | others-dangling-link | bait)
        expect_refused "$label" "$out"
        [ "$(stat -c '%U:%G %a %h %N' "$out")" = "$before" ] || fail "$label: the name was $before, now $(stat -c '%U:%G %a %h %N' "$out")"
        [ ! -e "$home/made.jpg" ] || fail "$label: a file was made where the other user's link points"
        [ "$what" != bait ] || [ "$(cat "$out")" = bait ] || fail "$label: the bait file was written"
        ;;
      others-second-name)
        expect_saved "$label"
        same "$out" "$new" || fail "$label: the output is not the new picture"
        [ "$(stat -c %h "$home/secret")" = 1 ] || fail "$label: the file still has $(stat -c %h "$home/secret") names"
        [ "$(stat -c %U:%G "$out")" = "$(stat -c %U:%G "$shared/cat.jpg")" ] || fail "$label: the output is $(stat -c %U:%G "$out")'s"
        ;;
      own-link | own-dangling-link)
        expect_saved "$label"
        target=$home/pictures/real.jpg
        [ "$what" = own-dangling-link ] && target=$home/pictures/made.jpg
        [ -L "$out" ] && [ "$(readlink "$out")" = "$target" ] || fail "$label: the link is now $(stat -c %N "$out")"
        same "$target" "$new" || fail "$label: the link's target is not the new picture"
        [ "$(ls -A "$home/pictures")" = "${target##*/}" ] || fail "$label: the target's folder holds $(ls -A "$home/pictures")"
        ;;
      own-file)
        expect_saved "$label"
        same "$out" "$new" || fail "$label: the output is not the new picture"
        [ "$(stat -c '%u:%g %a' "$out")" = "$owner 640" ] || fail "$label: the output is now $(stat -c '%u:%g %a' "$out")"
        ;;
    esac
    [ "$(ls -A "$shared")" = "$listing" ] || fail "$label: the shared folder held $listing, now $(ls -A "$shared")"
    [ "$(cksum <"$home/secret")" = "$secret_sum" ] || fail "$label: the user's own file was written"
  done
}

run_shared_folder() {
  local symlinks regular settings=()
  # The settings are the whole system's: one such test at a time on the
  # machine, whichever build runs it.
  exec 9>/tmp/.porumeka-protected-links.lock
  flock 9
  for symlinks in 0 1; do
    for regular in 0 1; do
      if set_sysctl protected_symlinks "$symlinks" && set_sysctl protected_regular "$regular"; then
        settings+=("$symlinks $regular")
      fi
    done
  done
  if [ "${#settings[@]}" = 0 ]; then
    log "the kernel's link settings can't be changed here: only as they are," \
      "fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks) fs.protected_regular=$(cat /proc/sys/fs/protected_regular)"
    settings=("$(cat /proc/sys/fs/protected_symlinks) $(cat /proc/sys/fs/protected_regular)")
  fi
  local setting
  for setting in "${settings[@]}"; do
    set -- $setting
    echo "$1" >/proc/sys/fs/protected_symlinks 2>/dev/null
    echo "$2" >/proc/sys/fs/protected_regular 2>/dev/null
    for victim in nobody root; do
      shared_folder_cases "$victim"
    done
    log "fs.protected_symlinks=$1 fs.protected_regular=$2: every case held for nobody and root"
  done
}

# ---- full-disk ---------------------------------------------------------------

# An output in FOLDER whose earlier content is EARLIER, laid out as WHAT:
# in-place (a second name), write-only (the same, mode 200), replaced (one
# name), new (none).
lay_out() { # FOLDER WHAT EARLIER
  local folder=$1 what=$2 earlier=$3 out="$1/ポルメカ ～ cat.jpg"
  rm -f "$out" "$folder/second name.jpg" "$folder"/.porumeka-*
  if [ "$what" != new ]; then
    cp "$earlier" "$out"
    chown nobody:"$nobody_gid" "$out"
    [ "$what" = replaced ] || ln "$out" "$folder/second name.jpg"
    [ "$what" = write-only ] && chmod 200 "$out"
  fi
  return 0
}
# The earlier bytes under every name they had, and nothing else new.
expect_earlier() { # LABEL FOLDER WHAT EARLIER LISTING
  local out="$2/ポルメカ ～ cat.jpg"
  if [ "$3" = new ]; then
    [ ! -e "$out" ] || fail "$1: a new output was left, $(stat -c %s "$out") bytes"
  else
    same "$out" "$4" || fail "$1: the earlier file changed: $(cmp "$out" "$4" 2>&1 | head -1)"
    [ "$3" = replaced ] || same "$2/second name.jpg" "$4" || fail "$1: the second name's bytes changed"
  fi
  [ "$(ls -A "$2")" = "$5" ] || fail "$1: the folder held $5, now $(ls -A "$2")"
}

run_full_disk() {
  local m folder new earlier what listing
  mount_image ext2 8
  m=$mounted
  folder=$m/pictures
  mkdir "$folder"
  : >"$folder/cat.jpg"
  chown nobody:"$nobody_gid" "$folder" "$folder/cat.jpg"
  new=$(new_bytes 900x900)
  earlier=$scratch/earlier.bin
  earlier_bytes "$earlier" 60000
  # ext2 can't reserve room: glibc's stand-in for fallocate writes a byte
  # into each block, which needs a file the program may read; for a
  # write-only one the program counts the free blocks.
  for what in in-place write-only replaced new; do
    rm -f "$m/filler"
    lay_out "$folder" "$what" "$earlier"
    listing=$(ls -A "$folder")
    # Root's filler takes every block, the reserved ones too.
    dd if=/dev/zero of="$m/filler" bs=1k 2>/dev/null
    sync
    [ "$(stat -f -c %a "$m")" = 0 ] || fail "the file system is not full: $(df "$m" | tail -n1)"
    save nobody "$folder/cat.jpg" 900x900
    expect_write_error "full disk, $what"
    expect_earlier "full disk, $what" "$folder" "$what" "$earlier" "$listing"
  done
  log "a full ext2: the JPEG error, the earlier file byte for byte, nothing left"

  # Room for the new picture: the disk fills up while it is being reserved,
  # at the first byte, a few blocks in, or further on.
  rm -f "$m/filler"
  if ! strace_works; then
    log "$strace_missing: the disk filling up during the reservation is left out"
    return
  fi
  local at
  for at in 1 2 20 100; do
    lay_out "$folder" in-place "$earlier"
    listing=$(ls -A "$folder")
    save nobody "$folder/cat.jpg" 900x900 strace -f -qq -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC:when=$at+
    expect_write_error "in place, ENOSPC from write $at on"
    expect_earlier "in place, ENOSPC from write $at on" "$folder" in-place "$earlier" "$listing"
  done
  lay_out "$folder" in-place "$earlier"
  save nobody "$folder/cat.jpg" 900x900
  expect_saved "in place with room"
  same "$folder/ポルメカ ～ cat.jpg" "$new" && same "$folder/second name.jpg" "$new" ||
    fail "in place with room: the names don't show the new picture"
  log "room reserved on ext2: the disk filling up during the reservation leaves every earlier byte"
}

# ---- injected ------------------------------------------------------------------

run_injected() {
  strace_works || skip "$strace_missing"
  local type
  for type in tmpfs ext2 ext4; do
    if mount_image "$type" 16 optional; then
      injected_on "$mounted" "$type"
    else
      log "$mount_missing: left out"
    fi
  done
  injected_on "$scratch" "the scratch folder's file system"
}

injected_on() { # FOLDER NAME: the faults in a folder of FOLDER
  local folder="$1/pictures" where=$2 new earlier out listing
  mkdir "$folder"
  : >"$folder/cat.jpg"
  chown nobody:"$nobody_gid" "$folder" "$folder/cat.jpg"
  out="$folder/ポルメカ ～ cat.jpg"
  new=$(new_bytes 480x480)
  earlier=$scratch/earlier-injected.bin
  # Longer than the new picture, so that a rewrite in place cuts it.
  earlier_bytes "$earlier" $(($(stat -c %s "$new") * 2))

  local fault what inject
  for fault in eio-fsync eio-ftruncate kill-link kill-rename kill-ftruncate; do
    case $fault in
      eio-fsync) inject=(-e trace=fsync -e inject=fsync:error=EIO) ;;
      eio-ftruncate) inject=(-e trace=ftruncate -e inject=ftruncate:error=EIO) ;;
      kill-link) inject=(-e trace=linkat -e inject=linkat:signal=KILL) ;;
      kill-rename) inject=(-e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:signal=KILL) ;;
      kill-ftruncate) inject=(-e trace=ftruncate -e inject=ftruncate:signal=KILL) ;;
    esac
    for what in new replaced in-place; do
      lay_out "$folder" "$what" "$earlier"
      listing=$(ls -A "$folder")
      save nobody "$folder/cat.jpg" 480x480 strace -f -qq -o /dev/null "${inject[@]}"
      local label="$where, $fault, $what" expected
      # A new output and a replaced one are written to a new file, which is
      # linked to a name and, when one is to be replaced, renamed over it;
      # only a rewrite in place is cut to length.
      case $fault:$what in
        eio-fsync:* | eio-ftruncate:in-place) expected=error ;;
        kill-link:new | kill-link:replaced) expected=killed ;;
        kill-rename:replaced) expected=killed-after-link ;;
        kill-ftruncate:in-place) expected=killed-before-cut ;;
        *) expected=saved ;;
      esac
      case $expected in
        saved)
          expect_saved "$label"
          same "$out" "$new" || fail "$label: the output is not the new picture"
          ;;
        error)
          expect_write_error "$label"
          expect_earlier "$label" "$folder" "$what" "$earlier" "$listing"
          ;;
        killed)
          expect_killed "$label"
          expect_earlier "$label" "$folder" "$what" "$earlier" "$listing"
          ;;
        killed-after-link)
          expect_killed "$label"
          same "$out" "$earlier" || fail "$label: the earlier file changed"
          [ "$(temporaries "$folder")" = 1 ] || fail "$label: expected the killed save's temporary, found $(temporaries "$folder")"
          # The next save takes it away.
          save nobody "$folder/cat.jpg" 480x480
          expect_saved "$label, the next save"
          same "$out" "$new" || fail "$label, the next save: the output is not the new picture"
          ;;
        killed-before-cut)
          # Between the last byte and the cut: the complete new picture,
          # then the rest of the earlier file.
          expect_killed "$label"
          local length
          length=$(stat -c %s "$new")
          cmp -s -n "$length" "$out" "$new" || fail "$label: the file does not begin with the new picture"
          cmp -s -i "$length" "$out" "$earlier" || fail "$label: the rest is not the earlier file's tail"
          same "$out" "$folder/second name.jpg" || fail "$label: the two names differ"
          [ "$(djpeg -pnm "$out" 2>/dev/null | head -c 32 | sed -n 2p)" = "480 480" ] ||
            fail "$label: the file does not decode as the new picture"
          ;;
      esac
      [ "$(temporaries "$folder")" = 0 ] || fail "$label: $(temporaries "$folder") temporaries left"
    done
    log "$where: $fault held for a new output, a replaced one and one rewritten in place"
  done
}

# ---- kills ---------------------------------------------------------------------

run_kills() {
  local type m folder new earlier out
  local ran=0
  for type in tmpfs ext2 ext4 vfat; do
    # vfat has no unnamed files: its temporaries have names from the start.
    if ! mount_image "$type" 32 optional; then
      log "$mount_missing: left out"
      continue
    fi
    ran=$((ran + 1))
    m=$mounted
    folder=$m/pictures
    mkdir "$folder"
    : >"$folder/cat.jpg"
    [ "$type" = vfat ] || chown nobody:"$nobody_gid" "$folder" "$folder/cat.jpg"
    out="$folder/ポルメカ ～ cat.jpg"
    new=$(new_bytes 1200x1200)
    earlier=$scratch/earlier-$type.bin
    earlier_bytes "$earlier" 300000
    cp "$earlier" "$out"
    [ "$type" = vfat ] || chown nobody:"$nobody_gid" "$out"
    # How long a whole save takes here; the kills fall anywhere in it.
    local started=$EPOCHREALTIME
    save nobody "$folder/cat.jpg" 1200x1200
    expect_saved "$type, a whole save"
    local span=$(((${EPOCHREALTIME/./} - ${started/./}) / 1000 + 5))
    cp "$earlier" "$out"
    local kill completed=0 killed=0 littered=0 pid
    for kill in $(seq 100); do
      # setpriv becomes the tool: the kill reaches the save itself.
      setpriv --reuid="$nobody_uid" --regid="$nobody_gid" --clear-groups -- "$tool" "$folder/cat.jpg" 1200x1200 \
        >/dev/null 2>&1 &
      pid=$!
      local delay=$((RANDOM % span))
      sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      if [ $? = 0 ]; then completed=$((completed + 1)); else killed=$((killed + 1)); fi
      if same "$out" "$new"; then
        cp "$earlier" "$out"
      else
        same "$out" "$earlier" ||
          fail "$type, kill $kill: the output is neither the earlier file nor the new one:" \
            "$(stat -c '%s bytes, %U:%G %a, %h link(s)' "$out"); $(cmp "$out" "$earlier" 2>&1 | head -1); $(cmp "$out" "$new" 2>&1 | head -1)"
      fi
      # What a kill leaves stays until the next save that completes.
      [ "$(temporaries "$folder")" = 0 ] || littered=$((littered + 1))
    done
    log "$type: $killed saves killed, $completed whole, in $span ms each; a temporary of ours in the folder after $littered kills"
    save nobody "$folder/cat.jpg" 1200x1200
    expect_saved "$type, the save after the kills"
    same "$out" "$new" || fail "$type, the save after the kills: the output is not the new picture"
    [ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "cat.jpg ポルメカ ～ cat.jpg " ] ||
      fail "$type: after the kills and a save the folder holds $(ls -A "$folder")"
  done
  [ "$ran" != 0 ] || skip "no file system could be mounted for the kills"
}

case $case_name in
  shared-folder) run_shared_folder ;;
  full-disk) run_full_disk ;;
  injected) run_injected ;;
  kills) run_kills ;;
  *) fail "unknown case $case_name" ;;
esac
log "passed"
