#!/usr/bin/env bash
# telmir-decode under bad paths and failing outputs. Every case checks the exit code, the first
# words of standard error, that no file that existed before changed (SHA-256 before and after,
# outputs expected to change excepted) and that no temporary file was left behind.
#   faults_test.sh TOOL PROBE KEYED_WAV NOT_A_WAV WORK
# Cases that need what this machine may not allow (a mount, another user) say SKIP and pass.
set -uo pipefail

TOOL=$(realpath "$1") PROBE=$(realpath "$2") KEYED=$(realpath "$3") NOT_A_WAV=$(realpath "$4")
WORK=$5
AT_15=(--decoder standard --wpm 15 --no-auto)
failures=0

snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# begin NAME: a fresh folder $dir for the case, the logs beside it.
begin() {
    name=$1
    dir="$WORK/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    out="$WORK/$name.stdout"
    err="$WORK/$name.stderr"
    : >"$out"
    : >"$err"
}

# Remembers every file of the case's folder, after its set-up and before the run.
freeze() { before=$(snapshot "$dir"); }

fail() {
    echo "FAIL $name: $*" >&2
    echo "  stderr: $(head -c 600 "$err")" >&2
    failures=$((failures + 1))
}

# verify CODE EXPECTED_EXIT STDERR_START [CHANGED...]: STDERR_START is an extended regular
# expression for the start of standard error ("" for an empty one); CHANGED are files (relative
# to $dir) allowed to change.
verify() {
    local code=$1 want=$2 start=$3
    shift 3
    [[ $code == "$want" ]] || fail "exit code $code, expected $want"
    if [[ -z $start ]]; then
        [[ ! -s $err ]] || fail "unexpected standard error"
    elif ! grep -qE "^telmir-decode: $start" "$err"; then
        fail "standard error does not start with: telmir-decode: $start"
    fi
    local after line file
    after=$(snapshot "$dir")
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        file=${line#*  ./}
        local allowed=0 changed
        for changed in "$@"; do
            [[ $file == "$changed" ]] && allowed=1
        done
        ((allowed)) || grep -qxF -- "$line" <<<"$after" || fail "changed or removed: ${file:0:80}"
    done <<<"$before"
    if find "$dir" -name '.telmir-*.tmp' | grep -q .; then
        fail "temporary file left behind"
    fi
    echo "ok   $name"
}

# long_path LENGTH: a path under $dir exactly LENGTH bytes long, its folders made; components
# stay well below the system's 255-byte limit.
long_path() {
    local path=$dir
    while ((${#path} + 1 + 200 < $1)); do
        path+=/$(printf 'd%.0s' {1..199})
        mkdir -p "$path"
    done
    local rest=$(($1 - ${#path} - 1))
    printf '%s/%s' "$path" "$(head -c "$rest" /dev/zero | tr '\0' f)"
}

# The probe opens files by name through libsndfile, which cuts long names short: it is given
# the last component from inside the folder.
probe_frames() { (cd "$(dirname "$1")" && "$PROBE" "$(basename "$1")" 2>/dev/null) | grep -o 'frames=[0-9]*'; }

# ---------------------------------------------------------------------------------------------
# A full file system: a 64 KiB tmpfs in a mount namespace of its own, so nothing outlives the
# case. The monitor output (about 400 kB) cannot fit.
full_fs_case() {
    begin full_file_system
    mkdir "$dir/small"
    mount -t tmpfs -o size=64k tmpfs "$dir/small" || return 3
    printf 'an older monitor file' >"$dir/small/m.wav"
    freeze
    "$TOOL" --monitor "$dir/small/m.wav" "$KEYED" >"$out" 2>"$err"
    verify $? 1 "$dir/small/m.wav: cannot write the file: No space left on device"
    "$TOOL" --envelope "$dir/e.wav" --monitor "$dir/small/m.wav" "$KEYED" >"$out" 2>"$err"
    verify $? 1 "$dir/small/m.wav: cannot write the file: No space left on device"
    [[ ! -e $dir/e.wav ]] || fail "the envelope took its place though the run failed"
    umount "$dir/small"
    return $((failures > 0))
}

# The script runs itself again inside the namespace for this case alone.
if [[ ${FULL_FS_CASE:-} == 1 ]]; then
    full_fs_case
    exit $?
fi

# ---------------------------------------------------------------------------------------------
# Long names: the file read and written is the file named, never a sibling one byte shorter.
for length in 1023 1024 1025 2048 4000; do
    begin "long_input_$length"
    input=$(long_path "$length")
    cp "$NOT_A_WAV" "${input:0:length-1}"
    cp "$KEYED" "$input"
    freeze
    "$TOOL" "${AT_15[@]}" "$input" >"$out" 2>"$err"
    verify $? 0 ""
    [[ $(cat "$out") == TEST ]] || fail "decoded [$(cat "$out")], not TEST"

    begin "long_monitor_beside_input_$length"
    input=$(long_path $((length - 1)))
    cp "$KEYED" "$input"
    freeze
    "$TOOL" "${AT_15[@]}" --monitor "$input~" "$input" >"$out" 2>"$err"
    verify $? 0 ""
    [[ $(probe_frames "$input~") == frames=99840 ]] || fail "no complete monitor file"
done

# ---------------------------------------------------------------------------------------------
# An empty output name after "=" (an unset variable in --envelope=$OUT) is refused: it never
# takes the recording after it as the output.
begin empty_output_name_keeps_the_recordings
cp "$KEYED" "$dir/a.wav"
cp "$KEYED" "$dir/b.wav"
freeze
for option in --envelope= --monitor= --env=; do
    "$TOOL" "$option" "$dir/a.wav" "$dir/b.wav" >"$out" 2>"$err"
    verify $? 2 "--(envelope|monitor|env) needs a file name|unknown option"
done

# An output name the system refuses fails before the decoding starts: no text is printed.
begin output_name_too_long
freeze
"$TOOL" "${AT_15[@]}" --monitor "$dir/$(head -c 300 /dev/zero | tr '\0' m).wav" "$KEYED" \
    >"$out" 2>"$err"
verify $? 1 "$dir/m+\.wav: cannot create the file: File name too long"
[[ ! -s $out ]] || fail "decoded before the output name was checked: [$(cat "$out")]"

# ---------------------------------------------------------------------------------------------
# An existing output survives a failure elsewhere in the run.
begin existing_output_second_fails
printf 'an older monitor file' >"$dir/m.wav"
freeze
"$TOOL" --monitor "$dir/m.wav" --envelope "$dir/none/e.wav" "$KEYED" >"$out" 2>"$err"
verify $? 1 "$dir/none/e.wav: cannot create the file: No such file or directory"

begin existing_output_input_unreadable
printf 'an older monitor file' >"$dir/m.wav"
freeze
"$TOOL" --monitor "$dir/m.wav" "$NOT_A_WAV" >"$out" 2>"$err"
verify $? 1 "$NOT_A_WAV: not a recording TELMIR can read"

begin existing_output_replaced_on_success
printf 'an older monitor file' >"$dir/m.wav"
freeze
"$TOOL" "${AT_15[@]}" --monitor "$dir/m.wav" "$KEYED" >"$out" 2>"$err"
verify $? 0 "" m.wav
[[ $(probe_frames "$dir/m.wav") == frames=99840 ]] || fail "monitor file not replaced"

# A recording cut short: the text of what it holds is printed, the run fails with the reason,
# and an existing output stays as it was.
begin cut_short_input_keeps_outputs
head -c $((44 + 60000 * 4)) "$KEYED" >"$dir/cut.wav"
printf 'an older monitor file' >"$dir/m.wav"
freeze
"$TOOL" "${AT_15[@]}" --monitor "$dir/m.wav" "$dir/cut.wav" >"$out" 2>"$err"
verify $? 1 "$dir/cut.wav: the recording is cut short \(1.25 s of the 2.08 s"
[[ $(cat "$out") == TE* ]] || fail "decoded [$(cat "$out")], not the start of TEST"

# ---------------------------------------------------------------------------------------------
# Outputs that are the input, or each other, by another name.
begin output_links_to_input
cp "$KEYED" "$dir/in.wav"
ln -s in.wav "$dir/soft.wav"
ln "$dir/in.wav" "$dir/hard.wav"
freeze
"$TOOL" --monitor "$dir/soft.wav" "$dir/in.wav" >"$out" 2>"$err"
verify $? 1 "$dir/soft.wav: would overwrite the input file"
"$TOOL" --envelope "$dir/hard.wav" "$dir/in.wav" >"$out" 2>"$err"
verify $? 1 "$dir/hard.wav: would overwrite the input file"
[[ -L $dir/soft.wav ]] || fail "the link was replaced"

begin outputs_one_file_by_two_names
mkdir "$dir/d"
ln -s d "$dir/e"
freeze
"$TOOL" --monitor "$dir/d/o.wav" --envelope "$dir/e/o.wav" "$KEYED" >"$out" 2>"$err"
verify $? 1 "$dir/e/o.wav: is the same file as the --monitor output"

begin outputs_same_name_in_missing_folders
freeze
"$TOOL" --monitor "$dir/a/x.wav" --envelope "$dir/b/x.wav" "$KEYED" >"$out" 2>"$err"
verify $? 1 "$dir/a/x.wav: cannot create the file: No such file or directory"

begin output_is_a_folder
mkdir "$dir/m.wav"
freeze
"$TOOL" --monitor "$dir/m.wav" "$KEYED" >"$out" 2>"$err"
verify $? 1 "$dir/m.wav: cannot create the file: is a folder"

# ---------------------------------------------------------------------------------------------
# Devices that fail every write, and standard streams that are full or closed.
begin output_is_a_device
freeze
"$TOOL" --monitor /dev/full "$KEYED" >"$out" 2>"$err"
verify $? 1 "/dev/full: cannot create the file: not a regular file"
[[ -c /dev/full ]] || fail "/dev/full is no longer a device"

begin stderr_full
freeze
"$TOOL" "$dir/missing.wav" >"$out" 2>/dev/full
verify $? 1 ""
"$TOOL" --wpm 4 "$dir/missing.wav" >"$out" 2>/dev/full
verify $? 2 ""

begin stderr_closed
freeze
"$TOOL" "$dir/missing.wav" >"$out" 2>&-
verify $? 1 ""
"$TOOL" --wpm 4 "$dir/missing.wav" >"$out" 2>&-
verify $? 2 ""

# A run whose text standard output lost fails like one whose output failed: no output takes
# its place, and the decoded text went nowhere near the output file either.
begin stdout_closed_beside_an_output
freeze
"$TOOL" "${AT_15[@]}" --monitor "$dir/m.wav" "$KEYED" >&- 2>"$err"
verify $? 1 "cannot write the decoded text to standard output"
[[ ! -e $dir/m.wav ]] || fail "the monitor file took its place though the run failed"

begin stdout_full_beside_an_existing_output
printf 'an older monitor file' >"$dir/m.wav"
freeze
"$TOOL" "${AT_15[@]}" --monitor "$dir/m.wav" "$KEYED" >/dev/full 2>"$err"
verify $? 1 "cannot write the decoded text to standard output"

begin help_into_full_stdout
freeze
"$TOOL" --help >/dev/full 2>"$err"
verify $? 1 "cannot write the help to standard output"

begin standard_input_refused
freeze
"$TOOL" - >"$out" 2>"$err"
verify $? 2 "'-' names no file"

# ---------------------------------------------------------------------------------------------
# A folder on the way that may not be searched: the system's reason, not "not found". Root
# passes every permission check, so the run drops to an unprivileged user.
begin unsearchable_folder
mkdir "$dir/locked"
cp "$KEYED" "$dir/locked/in.wav"
chmod 0700 "$dir/locked"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chmod 0000 "$dir/locked"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod 0000 "$dir/locked"
fi
freeze
if "${as_user[@]}" true 2>/dev/null && "${as_user[@]}" test -x "$TOOL" 2>/dev/null; then
    "${as_user[@]}" "$TOOL" "$dir/locked/in.wav" >"$out" 2>"$err"
    verify $? 1 "$dir/locked/in.wav: Permission denied"
else
    echo "SKIP $name: cannot run as an unprivileged user here"
fi
chmod 0700 "$dir/locked"

# ---------------------------------------------------------------------------------------------
if unshare -rm true 2>/dev/null; then
    FULL_FS_CASE=1 unshare -rm "$0" "$@"
    status=$?
    if ((status == 3)); then
        echo "SKIP full_file_system: no tmpfs can be mounted here"
    elif ((status != 0)); then
        failures=$((failures + 1))
    fi
else
    echo "SKIP full_file_system: no mount namespace here"
fi

((failures == 0)) || { echo "$failures failure(s)" >&2; exit 1; }
