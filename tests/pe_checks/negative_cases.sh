#!/bin/bash
# Shows that every check of the i686 inspection fails on a binary that is
# wrong in that respect: small wrong programs and DLLs are built here with
# the i686 toolchain (tests/pe_checks/wrong/), inspected, and each case must
# fail exactly the checks it was built to fail. Also shows that the
# products' link option --disable-stdcall-fixup refuses to bind the plain
# export names to __stdcall functions.
#
# Usage: negative_cases.sh [BUILD_DIR]   with BUILD_DIR the i686 build
# (bin/Brisko.exe, bin/kestrow.dll), whose products must pass every check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inspect() { python3 "$here/pe_check_i686.py" "$@"; }  # a function: the path may hold a space
cc=${CC_I686:-i686-w64-mingw32-gcc}
windres=${WINDRES_I686:-i686-w64-mingw32-windres}
dlltool=${DLLTOOL_I686:-i686-w64-mingw32-dlltool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

say_fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# failed_checks KIND FILE: the names of the checks that fail, one a line.
failed_checks() {
    { inspect "$1" "$2" || true; } | sed -n 's/^FAIL: \(.*\)$/\1/p' | sed 's/ -- .*$//' | LC_ALL=C sort
}

# expect_exactly CASE KIND FILE: the failing checks are those on stdin.
expect_exactly() {
    local expected actual
    expected=$(LC_ALL=C sort)
    actual=$(failed_checks "$2" "$3")
    if [ "$actual" = "$expected" ]; then
        echo "ok:   $1: $(grep -c . <<<"$expected") checks fail as they must"
    else
        say_fail "$1"
        diff <(echo "$expected") <(echo "$actual") | sed 's/^/      /' || true
    fi
}

# expect_passing CASE KIND FILE CHECK: CHECK holds for FILE.
expect_passing() {
    if failed_checks "$2" "$3" | grep -qxF "$4"; then
        say_fail "$1: '$4' failed"
    else
        echo "ok:   $1"
    fi
}

# expect_among CASE KIND FILE: the checks on stdin are among the failing.
expect_among() {
    local actual missing
    actual=$(failed_checks "$2" "$3")
    missing=$(LC_ALL=C sort | LC_ALL=C comm -23 - <(echo "$actual"))
    if [ -z "$missing" ]; then
        echo "ok:   $1"
    else
        say_fail "$1: these checks passed: $missing"
    fi
}

cd "$work"
# The wrong DLL, linked as ld does by default: its stdcall fix-up binds the
# .def's plain names to the __stdcall functions, with only a warning.
$dlltool --input-def "$here/wrong/wrong_runtime.def" --output-lib libwrongrt.a
$cc -O2 -shared -o wrong_kestrow.dll "$here/wrong/wrong_kestrow.c" "$here/wrong/wrong_kestrow.def" \
    -L. -lwrongrt -ladvapi32 2>/dev/null
$dlltool --kill-at --input-def "$here/wrong/wrong_morwick.def" --dllname MORWICK.dll --output-lib libwrongmorwick.a
python3 "$here/wrong/make_wrong_icon.py" wrong.ico
$windres -I "$work" "$here/wrong/wrong_brisko.rc" -O coff -o wrong_brisko_rc.o
$cc -O2 -mwindows -o wrong_brisko.exe "$here/wrong/wrong_brisko.c" wrong_brisko_rc.o -L. -lwrongmorwick -ladvapi32
cp "$here/pe_check_i686.py" not_a_pe.dll
$cc -O2 -shared -o vector_stack.dll "$here/wrong/wrong_vector_stack.c"
$cc -O2 -shared -DREALIGN -o vector_stack_realigned.dll "$here/wrong/wrong_vector_stack.c"

expect_exactly "wrong kestrow.dll" kestrow wrong_kestrow.dll <<'EOF'
imports only from KERNEL32.dll, ADVAPI32.dll, msvcrt.dll
every imported function exists on Windows XP SP3 (tests/pe_checks/xp_imports.txt)
imports the ANSI entry points RegisterEventSourceA, ReportEventA, FormatMessageA, RegOpenKeyExA, RegQueryValueExA
imports none of their W variants
exports exactly the eight names of exit_module/kestrow.def, undecorated
the seven exits without work are one function at one address
kestrow.dll version resource
kestrow.dll file and product version 1.0.0.0 (the packages')
kestrow.dll file type DLL
kestrow.dll strings FileVersion and ProductVersion 1.0.0.0, OriginalFilename kestrow.dll
every export returns with a plain ret (the caller removes the arguments)
searches with SSE2 where CPUID finds it (cpuid, pcmpeqb and pmovmskb present)
EOF

expect_exactly "wrong Brisko.exe" brisko wrong_brisko.exe <<'EOF'
subsystem Windows console
imports only from KERNEL32.dll, ADVAPI32.dll, msvcrt.dll, MORWICK.dll
every imported function exists on Windows XP SP3 (tests/pe_checks/xp_imports.txt)
imports the ANSI entry points RegisterEventSourceA, ReportEventA, FormatMessageA
imports none of their W variants
cleans the stack itself after each call of OrlEvt_wto
searches with SSE2 where CPUID finds it (cpuid, pcmpeqb and pmovmskb present)
file version 2001.6.4.0
product version 2001.6.4.0
file flags private build and special build
operating system NT Windows32
file type application
040904b0 string Comments = "Write message to Velmora over this pipe"
040904b0 string FileDescription = "brisko"
040904b0 string InternalName = "brisko"
040904b0 string OriginalFilename = "brisko.exe"
040904b0 string ProductName = "Brisko"
040904b0 string FileVersion = "2001, 6, 4, 0"
040904b0 string ProductVersion = "2001, 6, 4, 0"
040904b0 string PrivateBuild = "Release"
040904b0 string SpecialBuild = "Release"
translation 0409, 04b0
icon group 102 has two images, 32x32 and 16x16
its images are there, each of 16 colours
EOF

expect_among "a program taken for kestrow.dll" kestrow wrong_brisko.exe <<'EOF'
DLL characteristic
exports exactly the eight names of exit_module/kestrow.def, undecorated
EOF

expect_among "a DLL without resources taken for Brisko.exe" brisko wrong_kestrow.dll <<'EOF'
a program, not a DLL
imports OrlEvt_wto from MORWICK.dll by name
version resource
version block signature
string table 040904b0
icon group 102
EOF

vector_check='no aligned vector access to the stack without realigning it first'
echo "$vector_check" | expect_among "a vector kept on the stack and compared in place, no realignment" \
    kestrow vector_stack.dll
expect_passing "the same with the stack realigned first passes" kestrow vector_stack_realigned.dll "$vector_check"

expect_among "another DLL taken for the installer's logfolder.dll" logfolder wrong_kestrow.dll <<'EOF'
every imported function exists on Windows XP SP3 (tests/pe_checks/xp_imports.txt)
imports the ANSI entry points LookupAccountNameA, SetNamedSecurityInfoA, MsiGetPropertyA, MsiSetPropertyA
exports exactly NoteNewLogFolder, NoteOwnLogFolder and SecureLogFolder, undecorated
EOF

expect_exactly "not a PE image" kestrow not_a_pe.dll <<'EOF'
PE32 image for i386
EOF

# The products' link option turns the silent fix-up into a failed link.
if $cc -O2 -shared -Wl,--disable-stdcall-fixup -o fixup.dll "$here/wrong/wrong_kestrow.c" \
    "$here/wrong/wrong_kestrow.def" -L. -lwrongrt -ladvapi32 >fixup.log 2>&1; then
    say_fail "--disable-stdcall-fixup let the plain names bind to __stdcall functions"
else
    echo "ok:   --disable-stdcall-fixup refuses the __stdcall exits ($(grep -m1 -o 'cannot export [^:]*' fixup.log || echo 'link failed'))"
fi

if [ $# -ge 1 ]; then
    build=$1
    for product in brisko:Brisko.exe kestrow:kestrow.dll logfolder:logfolder.dll; do
        kind=${product%%:*}
        file="$build/bin/${product#*:}"  # the build's path may hold a space
        if inspect "$kind" "$file" >/dev/null; then
            echo "ok:   $file passes every check"
        else
            say_fail "$file fails: $(failed_checks "$kind" "$file" | paste -sd ';')"
        fi
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all negative cases failed as they must"
