#!/usr/bin/env bash
# A save over an existing output file, run as an unprivileged user: the
# replaced file keeps what the user had given it, or, where it may not be
# written, stays as it was behind the standard error box.
#
#   replace-file.sh CASE
#
#   closed-folder  the user's writable file in the user's folder of mode
#                  555: rewritten in place
#   private        a file of mode 600: still 600, still the user's
#   others-file    someone else's file of mode 666 in the user's folder:
#                  rewritten in place, so it keeps its owner
#   hard-link      a file with a second name: both names show the new picture
#   symlink        a link to a file in another folder: the file is written,
#                  the link stays
#   read-only      a file of mode 444 in a folder of mode 555: the creation
#                  error, the file untouched
#   full-disk      a hard-linked file on a full file system (a small tmpfs):
#                  the JPEG error before any old byte is overwritten
#   link-to-source a link by the output's name to the source picture: the
#                  creation error, the picture untouched
#   source-name    the output a second name (hard link) of the source
#                  picture: the creation error, the picture untouched
#   shared-link    in a sticky folder every user may write (as /tmp), another
#                  user's link by the output's name to a file of the user's:
#                  the creation error, the file and the link untouched
#   shared-bait    there, another user's file of mode 666 by the output's
#                  name: the creation error, the file untouched
#   private-picture no earlier output, the picture of mode 600: the new
#                  output is 600 too
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

case=$1
run_unprivileged

folder="$work/pictures"
mounted=
if [ "$case" = full-disk ]; then
  [ "$(id -u)" = 0 ] || { log "SKIP: mounting a small file system needs root"; exit 77; }
  mkdir -p "$folder"
  mount -t tmpfs -o size=1m,mode=0755 porumeka-e2e "$folder" 2>"$work/mount.err" ||
    { log "SKIP: no tmpfs could be mounted: $(cat "$work/mount.err")"; exit 77; }
  mounted=$folder
  # Unmounted after the program has been ended, however the test ends.
  trap 'cleanup_test; umount "$mounted" 2>/dev/null || umount -l "$mounted"' EXIT
fi
mkdir -p "$folder"
picture="$folder/640x480.jpg"
make_picture "$picture" 640x480
chmod 644 "$picture"
output="$folder/ポルメカ ～ 640x480.jpg"
old_bytes='the earlier picture'
printf '%s' "$old_bytes" >"$output"
chown "$run_user:$run_group" "$folder" "$output"
chmod 755 "$folder"
chmod 644 "$output"

saved=1
inode() { stat -c %i "$1"; }
case $case in
  closed-folder)
    chmod 666 "$output"
    chmod 555 "$folder"
    ;;
  private) chmod 600 "$output" ;;
  others-file)
    [ "$(id -u)" = 0 ] || { log "SKIP: a file of someone else's needs root to make"; exit 77; }
    chown root:root "$output"
    chmod 666 "$output"
    ;;
  hard-link) ln "$output" "$folder/second name.jpg" ;;
  symlink)
    mkdir -p "$work/elsewhere"
    mv "$output" "$work/elsewhere/real.jpg"
    chown "$run_user:$run_group" "$work/elsewhere"
    ln -s "$work/elsewhere/real.jpg" "$output"
    ;;
  read-only)
    chmod 444 "$output"
    chmod 555 "$folder"
    saved=0
    ;;
  full-disk)
    ln "$output" "$folder/second name.jpg"
    # Fill what is left; the filler is root's, so it is no room of the user's.
    dd if=/dev/zero of="$folder/filler" bs=4k 2>/dev/null
    [ "$(stat -f -c %a "$folder")" = 0 ] || fail "the file system is not full: $(df "$folder" | tail -n1)"
    saved=0
    ;;
  link-to-source | source-name)
    # The picture is the user's, so that only the program's own rule keeps
    # it from being written.
    chown "$run_user:$run_group" "$picture"
    rm -f "$output"
    if [ "$case" = link-to-source ]; then ln -s "$picture" "$output"; else ln "$picture" "$output"; fi
    saved=0
    ;;
  shared-link | shared-bait)
    [ "$(id -u)" = 0 ] || { log "SKIP: another user's files need root to make"; exit 77; }
    chown root:root "$folder"
    chmod 1777 "$folder"
    chown "$run_user:$run_group" "$picture"
    rm -f "$output"
    # The other user needs no account: setpriv takes a number.
    other=(setpriv --reuid=64101 --regid=64101 --clear-groups --)
    if [ "$case" = shared-link ]; then
      mkdir -p "$work/own"
      printf 'a file of the user'\''s own' >"$work/own/notes.txt"
      chown -R "$run_user:$run_group" "$work/own"
      "${other[@]}" ln -s "$work/own/notes.txt" "$output"
    else
      "${other[@]}" sh -c 'printf bait >"$1" && chmod 666 "$1"' sh "$output"
    fi
    saved=0
    ;;
  private-picture)
    chown "$run_user:$run_group" "$picture"
    chmod 600 "$picture"
    rm -f "$output"
    ;;
  *) fail "unknown case $case" ;;
esac
target=$output
[ "$case" = symlink ] && target="$work/elsewhere/real.jpg"
[ "$case" = link-to-source ] && target=$picture
[ "$case" = shared-link ] && target="$work/own/notes.txt"
after_names=$(ls -A "$folder")
if [ "$case" = private-picture ]; then
  # A new output, as private as the picture.
  before_owner="$run_user:$run_group 600"
  after_names=$(printf '%s\n' "$after_names" "$(basename "$output")" | sort)
else
  before_sum=$(cksum <"$target")
  before_inode=$(inode "$target")
  before_owner=$(stat -c '%U:%G %a' "$target")
fi

run_until_box "$picture"
log "box $box over the frame window $main"
artifact box
[ "$(ls -A "$folder" | sort)" = "$(echo "$after_names" | sort)" ] || fail "the folder should hold $after_names, it holds $(ls -A "$folder")"
[ "$(stat -c '%U:%G %a' "$target")" = "$before_owner" ] ||
  fail "the file was $before_owner, now $(stat -c '%U:%G %a' "$target")"

if [ "$saved" = 1 ]; then
  [ "$(bell_count)" = 1 ] || fail "expected the beep of the save, heard $(bell_count)"
  [ "$(jpeg_size "$target")" = "480 480" ] || fail "$target holds no 480x480 picture: $(head -c 32 "$target" | od -c | head -2)"
  case $case in
    closed-folder | others-file | hard-link)
      [ "$(inode "$target")" = "$before_inode" ] || fail "the file was replaced, not rewritten in place"
      ;;
  esac
  case $case in
    hard-link) cmp -s "$output" "$folder/second name.jpg" || fail "the second name keeps the earlier bytes" ;;
    symlink)
      [ -L "$output" ] || fail "the link was replaced by a file"
      [ "$(readlink "$output")" = "$work/elsewhere/real.jpg" ] || fail "the link now points to $(readlink "$output")"
      [ "$(ls -A "$work/elsewhere")" = real.jpg ] || fail "the target's folder holds $(ls -A "$work/elsewhere")"
      ;;
  esac
  log "saved: $(stat -c '%U:%G %a, %h link(s)' "$target")"
  press "$box" Return
else
  # The error box, not the saved-message: no beep, the earlier bytes.
  [ "$(bell_count)" = 0 ] || fail "a failed save beeped"
  [ "$(cksum <"$target")" = "$before_sum" ] || fail "the earlier file now holds $(head -c 32 "$target" | od -c | head -2)"
  case $case in
    link-to-source) [ "$(readlink "$output")" = "$picture" ] || fail "the link now points to $(readlink "$output")" ;;
    shared-link) [ "$(stat -c '%u %N' "$output")" = "64101 '$output' -> '$target'" ] || fail "the link is now $(stat -c '%u %N' "$output")" ;;
    shared-bait) [ "$(stat -c '%u %a' "$output") $(cat "$output")" = "64101 666 bait" ] || fail "the bait file is now $(stat -c '%u %a' "$output")" ;;
    source-name) [ "$(stat -c %h "$picture")" = 2 ] || fail "the picture has $(stat -c %h "$picture") names" ;;
  esac
  [ "$(inode "$target")" = "$before_inode" ] || fail "the earlier file was replaced"
  log "the earlier file is untouched"
  press "$box" Return
  wait_no_window "$APP_TITLE"
  close_box "$main"
fi
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
log "passed"
