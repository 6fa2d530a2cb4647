#!/usr/bin/env python3
"""Inspects the i686 products without running them (this machine cannot run
32-bit code): their headers, imports, exports, resources and, by
disassembly, their calling convention at the event manager's interface and
their use of the stack by vector code.

    pe_check_i686.py brisko PATH/TO/Brisko.exe
    pe_check_i686.py kestrow PATH/TO/kestrow.dll
    pe_check_i686.py logfolder PATH/TO/logfolder.dll   (the installer's log folder steps)

Prints one line per check, "ok: CHECK" or "FAIL: CHECK -- DETAIL". Exit status 0 when every check
holds, 1 when any fails, 2 on wrong usage or a missing file or tool.
OBJDUMP and NM may name other tools than i686-w64-mingw32-objdump and -nm.
"""
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ALLOWED_IMPORTS = os.path.join(HERE, 'xp_imports.txt')
EXIT_NAMES = os.path.join(ROOT, 'exit_module', 'kestrow.def')
OBJDUMP = os.environ.get('OBJDUMP', 'i686-w64-mingw32-objdump')
NM = os.environ.get('NM', 'i686-w64-mingw32-nm')

MACHINE_I386 = 0x14c
PE32_MAGIC = 0x10b
IMAGE_FILE_DLL = 0x2000
SUBSYSTEM_WINDOWS_CUI = 3
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
VS_FF_PRIVATEBUILD, VS_FF_SPECIALBUILD = 0x08, 0x20
VOS_NT_WINDOWS32 = 0x00040004
VFT_APP = 1
VFT_DLL = 2

# The DLLs each binary may import from (compared without regard to case).
SYSTEM_DLLS = ['KERNEL32.dll', 'ADVAPI32.dll', 'msvcrt.dll']
ALLOWED_DLLS = {'brisko': SYSTEM_DLLS + ['MORWICK.dll'], 'kestrow': SYSTEM_DLLS,
                'logfolder': SYSTEM_DLLS + ['msi.dll']}
# The functions that Windows Installer calls in the log folder steps' library.
LOG_FOLDER_STEPS = ['NoteNewLogFolder', 'NoteOwnLogFolder', 'SecureLogFolder']

# The ANSI entry points of the event log, the registry and the system's
# message texts that each binary calls; none of their W variants may appear.
ANSI_ENTRY_POINTS = {
    'brisko': ['RegisterEventSourceA', 'ReportEventA', 'FormatMessageA'],
    'kestrow': ['RegisterEventSourceA', 'ReportEventA', 'FormatMessageA', 'RegOpenKeyExA', 'RegQueryValueExA'],
    'logfolder': ['LookupAccountNameA', 'SetNamedSecurityInfoA', 'MsiGetPropertyA', 'MsiSetPropertyA'],
}

VERSION = (2001, 6, 4, 0)
VERSION_STRINGS = [
    ('Comments', 'Write message to Velmora over this pipe'),
    ('FileDescription', 'brisko'),
    ('InternalName', 'brisko'),
    ('OriginalFilename', 'brisko.exe'),
    ('ProductName', 'Brisko'),
    ('FileVersion', '2001, 6, 4, 0'),
    ('ProductVersion', '2001, 6, 4, 0'),
    ('PrivateBuild', 'Release'),
    ('SpecialBuild', 'Release'),
]
ICON_GROUP = 102
ICON_SIZES = {(32, 32), (16, 16)}
ICON_BITS = 4  # 16 colours


class NotPe(Exception):
    pass


class Pe:
    """The parts of a PE32 image that the checks read."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if len(d) < 0x40 or d[:2] != b'MZ':
            raise NotPe('no MZ header')
        pe = struct.unpack_from('<I', d, 0x3c)[0]
        if d[pe:pe + 4] != b'PE\0\0':
            raise NotPe('no PE signature')
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from('<HHIIIHH', d, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from('<H', d, optional)[0]
        if self.magic != PE32_MAGIC:
            raise NotPe('optional header magic %04x, not PE32' % self.magic)
        self.image_base = struct.unpack_from('<I', d, optional + 28)[0]
        self.subsystem = struct.unpack_from('<H', d, optional + 68)[0]
        count = struct.unpack_from('<I', d, optional + 92)[0]
        self.directories = [struct.unpack_from('<II', d, optional + 96 + 8 * i) for i in range(min(count, 16))]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, virtual_size, address, raw_size, raw_at = struct.unpack_from('<8sIIII', d, table + 40 * i)
            self.sections.append((address, max(virtual_size, raw_size), raw_at))

    def offset(self, rva):
        for address, size, raw_at in self.sections:
            if address <= rva < address + size:
                return raw_at + rva - address
        raise NotPe('address %x lies in no section' % rva)

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def text(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b'\0', at)].decode('latin-1')

    def imports(self):
        """(dll, function, address of its import slot) for every import."""
        rva, _ = self.directory(1)
        found = []
        if rva == 0:
            return found
        at = self.offset(rva)
        while True:
            lookup, _, _, name, slots = struct.unpack_from('<IIIII', self.data, at)
            if name == 0:
                return found
            dll = self.text(name)
            thunks = self.offset(lookup or slots)
            for i in range(1 << 16):
                entry = struct.unpack_from('<I', self.data, thunks + 4 * i)[0]
                if entry == 0:
                    break
                function = '#%d' % (entry & 0xffff) if entry & 0x80000000 else self.text(entry + 2)
                found.append((dll, function, self.image_base + slots + 4 * i))
            at += 20

    def exports(self):
        """{name: rva} of the export name table."""
        rva, _ = self.directory(0)
        if rva == 0:
            return {}
        (_, _, _, _, _, _, _, names, functions, name_table,
         ordinal_table) = struct.unpack_from('<IIHHIIIIIII', self.data, self.offset(rva))
        result = {}
        for i in range(names):
            name = self.text(struct.unpack_from('<I', self.data, self.offset(name_table) + 4 * i)[0])
            index = struct.unpack_from('<H', self.data, self.offset(ordinal_table) + 2 * i)[0]
            result[name] = struct.unpack_from('<I', self.data, self.offset(functions) + 4 * index)[0]
        return result

    def resources(self):
        """{(type, name): data} of the resource tree, first language of each."""
        rva, _ = self.directory(2)
        found = {}
        if rva == 0:
            return found
        base = self.offset(rva)

        def key(value):
            if value & 0x80000000:
                at = base + (value & 0x7fffffff)
                length = struct.unpack_from('<H', self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            return value

        def walk(at, path):
            named, numbered = struct.unpack_from('<HH', self.data, at + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from('<II', self.data, at + 16 + 8 * i)
                if target & 0x80000000:
                    walk(base + (target & 0x7fffffff), path + [key(name)])
                elif len(path) >= 2:
                    data_rva, size = struct.unpack_from('<II', self.data, base + target)
                    start = self.offset(data_rva)
                    found.setdefault((path[0], path[1]), self.data[start:start + size])

        walk(base, [])
        return found


def package_version():
    """The packages' version, from the project's one place for it."""
    with open(os.path.join(ROOT, 'CMakeLists.txt')) as f:
        found = re.search(r'project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)', f.read())
    return tuple(int(n) for n in found.groups()) + (0,)


def load_allowed_imports():
    allowed = {}
    dll = None
    with open(ALLOWED_IMPORTS) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            if line.startswith('['):
                dll = line.strip('[]').lower()
                allowed.setdefault(dll, set())
            else:
                allowed[dll].add(line)
    return allowed


def exit_names():
    """The export names of the module definition file: the one list of the
    eight exits that the build and the checks share."""
    names = []
    with open(EXIT_NAMES) as f:
        in_exports = False
        for line in f:
            word = line.split(';')[0].strip()
            if word == 'EXPORTS':
                in_exports = True
            elif in_exports and word:
                names.append(word.split()[0])
    return sorted(names)


def tool_output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


INSTRUCTION = re.compile(r'^\s*([0-9a-f]+):\s+(.*?)\s*$')


def disassemble(path, start=None, stop=None):
    """[(address, mnemonic, operands)] in AT&T syntax."""
    command = [OBJDUMP, '-d', '--no-show-raw-insn', '-w']
    if start is not None:
        command += ['--start-address=0x%x' % start, '--stop-address=0x%x' % stop]
    listing = []
    for line in tool_output(*command, path).splitlines():
        match = INSTRUCTION.match(line)
        if match and not match.group(2).startswith('('):
            parts = match.group(2).split(None, 1)
            listing.append((int(match.group(1), 16), parts[0], parts[1] if len(parts) > 1 else ''))
    return listing


def text_symbols(path):
    """[(address, name)] of the code symbols, sorted by address."""
    symbols = []
    for line in tool_output(NM, '-n', '--defined-only', path).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in 'tT':
            symbols.append((int(fields[0], 16), fields[2]))
    return symbols


def code_ranges(symbols, address):
    """The ranges of the function at `address`: from it to the next symbol,
    and any part the compiler split off (name.cold, name.part.N)."""
    def end_after(start):
        later = [a for a, _ in symbols if a > start]
        return min(later) if later else start + 0x1000
    names = [n for a, n in symbols if a == address]
    ranges = [(address, end_after(address))]
    for a, n in symbols:
        if any(n.startswith(name + '.') for name in names):
            ranges.append((a, end_after(a)))
    return ranges


def is_plain_return(mnemonic, operands):
    return (mnemonic in ('ret', 'retl') and not operands) or (mnemonic in ('repz', 'rep') and operands == 'ret')


def is_return(mnemonic, operands):
    return mnemonic in ('ret', 'retl') or (mnemonic in ('repz', 'rep') and operands.startswith('ret'))


def returns_of(path, pe, rva, symbols):
    """Every return instruction of the function at `rva`."""
    address = pe.image_base + rva
    if any(a == address for a, _ in symbols):
        returns = []
        for start, stop in code_ranges(symbols, address):
            returns += [(m, o) for _, m, o in disassemble(path, start, stop) if is_return(m, o)]
        return returns
    # Without a symbol the function's end is unknown: its first return.
    for _, m, o in disassemble(path, address, address + 0x1000):
        if is_return(m, o):
            return [(m, o)]
    return []


ESP_WRITE = re.compile(r',%esp$')


def caller_cleans_after(listing, index):
    """Whether the call at listing[index] is followed by the caller's own
    removal of its arguments (cdecl) rather than a re-reservation of the
    room that a callee removing them would have freed (stdcall)."""
    pushes = 0
    for _, m, _ in reversed(listing[max(0, index - 4):index]):
        if m.startswith('push'):
            pushes += 1
        elif m.startswith(('call', 'jmp', 'ret')):
            break
    for _, m, o in listing[index + 1:index + 12]:
        if m.startswith('sub') and ESP_WRITE.search(o):
            return False  # the callee was taken to have removed the arguments
        if (m.startswith(('add', 'lea', 'mov')) and ESP_WRITE.search(o)) or m.startswith(('leave', 'pop')):
            return True
        if m.startswith(('ret', 'call', 'jmp')):
            return pushes == 0
    return pushes == 0


def calls_through(listing, slot):
    """Indices of the calls that reach the import slot `slot`, directly or
    through an import thunk (jmp *slot)."""
    target = '*0x%x' % slot
    thunks = {a for a, m, o in listing if m.startswith('jmp') and o.split()[0] == target}
    calls = []
    for i, (_, m, o) in enumerate(listing):
        if not m.startswith('call'):
            continue
        operand = o.split()[0] if o else ''
        if operand == target or (re.fullmatch(r'[0-9a-f]+', operand) and int(operand, 16) in thunks):
            calls.append(i)
    return calls


# Legacy SSE instructions fault on a 16-byte memory operand that is not
# 16-byte aligned, except the unaligned moves and those instructions whose
# operand is 8 bytes or fewer (scalars, halves, inserts and extracts).
UNALIGNED_VECTOR_ACCESS = ('movdqu', 'movups', 'movupd', 'lddqu', 'movq', 'movd', 'movss', 'movsd', 'movlp',
                           'movhp', 'pinsr', 'pextr', 'cvtsi2', 'cvtss', 'cvtsd', 'cvttss', 'cvttsd', 'cvtpi2',
                           'cvtdq2pd', 'cvtps2pd', 'comis', 'ucomis')
STACK_OPERAND = re.compile(r'\(%e[sb]p[,)]')
REALIGNMENT = re.compile(r'^\$0x([0-9a-f]+),%esp$')


def is_aligned_vector_access_to_stack(mnemonic, operands):
    """An SSE instruction that needs its 16-byte operand aligned and finds it
    on the stack (through %esp or %ebp)."""
    if '%xmm' not in operands or not STACK_OPERAND.search(operands):
        return False
    if mnemonic.startswith(UNALIGNED_VECTOR_ACCESS) or mnemonic.endswith(('ss', 'sd')):
        return False
    return True


def realigns_stack(mnemonic, operands):
    """and $-16 (or a coarser mask), %esp: the prologue that realigns the stack."""
    match = REALIGNMENT.match(operands)
    if not mnemonic.startswith('and') or not match:
        return False
    mask = int(match.group(1), 16)
    return mask >= 0x80000000 and mask & 0xf == 0


def functions_of(listing, symbols):
    """{symbol address: [instructions]} for the listing, by the code symbols."""
    starts = sorted({a for a, _ in symbols})
    functions = {}
    at = 0
    for instruction in listing:
        while at + 1 < len(starts) and starts[at + 1] <= instruction[0]:
            at += 1
        functions.setdefault(starts[at] if starts else 0, []).append(instruction)
    return functions


def check_vector_stack_alignment(checks, path, listing=None):
    """On 32-bit Windows a thread's entry or a host's call may come with the
    stack aligned to 4 bytes only, and the compiler takes 16 for granted: a
    function that keeps a vector on the stack and reads it with an aligned
    access must realign the stack first."""
    symbols = text_symbols(path)
    names = {}
    for address, name in symbols:
        names.setdefault(address, name)
    listing = listing or disassemble(path)
    bad = []
    for start, instructions in functions_of(listing, symbols).items():
        if any(realigns_stack(m, o) for _, m, o in instructions):
            continue
        bad += ['%s at %x: %s %s' % (names.get(start, '?'), a, m, o) for a, m, o in instructions
                if is_aligned_vector_access_to_stack(m, o)]
    checks.check('no aligned vector access to the stack without realigning it first', not bad, '; '.join(bad[:5]))
    return listing


def check_vector_search(checks, listing):
    """The byte searches take SSE2 where CPUID says the processor has it."""
    mnemonics = {m for _, m, _ in listing}
    checks.check('searches with SSE2 where CPUID finds it (cpuid, pcmpeqb and pmovmskb present)',
                 {'cpuid', 'pcmpeqb', 'pmovmskb'} <= mnemonics,
                 'missing: ' + ' '.join(sorted({'cpuid', 'pcmpeqb', 'pmovmskb'} - mnemonics)))


def version_blocks(data):
    """The version resource as a tree: (key, value bytes, children)."""
    def block(at):
        length, value_length, value_type = struct.unpack_from('<HHH', data, at)
        end = at + length
        key_end = at + 6
        while data[key_end:key_end + 2] != b'\0\0':
            key_end += 2
        key = data[at + 6:key_end].decode('utf-16-le')
        position = (key_end + 2 + 3) & ~3
        size = value_length * 2 if value_type == 1 else value_length
        value = data[position:position + size]
        position = (position + size + 3) & ~3
        children = []
        while position < end:
            child, child_end = block(position)
            children.append(child)
            position = (child_end + 3) & ~3
        return (key, value, children), end
    return block(0)[0]


def child(node, key):
    for c in node[2]:
        if c[0] == key:
            return c
    return None


def version_number(high, low):
    return (high >> 16, high & 0xffff, low >> 16, low & 0xffff)


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, what, holds, detail=''):
        if holds:
            print('ok:   ' + what)
        else:
            print('FAIL: ' + what + (' -- ' + detail if detail else ''))
            self.failures += 1


def check_imports(checks, kind, pe):
    imports = pe.imports()
    allowed_dlls = {d.lower() for d in ALLOWED_DLLS[kind]}
    dlls = sorted({dll for dll, _, _ in imports})
    print('imported DLLs: ' + ' '.join(dlls))
    foreign = [d for d in dlls if d.lower() not in allowed_dlls]
    checks.check('imports only from ' + ', '.join(ALLOWED_DLLS[kind]), not foreign, ' '.join(foreign))

    allowed = load_allowed_imports()
    unknown = ['%s!%s' % (dll, f) for dll, f, _ in imports if f not in allowed.get(dll.lower(), set())]
    checks.check('every imported function exists on Windows XP SP3 (tests/pe_checks/xp_imports.txt)',
                     not unknown, 'not listed: ' + ' '.join(unknown))

    names = {f for _, f, _ in imports}
    ansi = ANSI_ENTRY_POINTS[kind]
    missing = [f for f in ansi if f not in names]
    checks.check('imports the ANSI entry points ' + ', '.join(ansi), not missing, 'missing: ' + ' '.join(missing))
    wide = [f[:-1] + 'W' for f in ansi if f[:-1] + 'W' in names]
    checks.check('imports none of their W variants', not wide, ' '.join(wide))
    return imports


def inspect_kestrow(checks, path, pe):
    checks.check('DLL characteristic', pe.characteristics & IMAGE_FILE_DLL,
                     'characteristics %04x' % pe.characteristics)
    check_imports(checks, 'kestrow', pe)

    exports = pe.exports()
    names = sorted(exports)
    expected = exit_names()
    checks.check('exports exactly the eight names of exit_module/kestrow.def, undecorated', names == expected,
                     'exports: ' + ' '.join(names))

    without_work = [n for n in expected if n != 'OrlEvt_ExitActionPre']
    addresses = {exports.get(n) for n in without_work}
    checks.check('the seven exits without work are one function at one address',
                     len(addresses) == 1 and None not in addresses
                     and exports.get('OrlEvt_ExitActionPre') not in addresses,
                     ' '.join('%s=%s' % (n, hex(exports[n]) if n in exports else '-') for n in expected))

    check_kestrow_version(checks, pe.resources().get((RT_VERSION, 1)))

    symbols = text_symbols(path)
    bad = []
    for name in sorted(exports):
        returns = returns_of(path, pe, exports[name], symbols)
        if not returns or not all(is_plain_return(m, o) for m, o in returns):
            bad.append('%s: %s' % (name, ', '.join((m + ' ' + o).strip() for m, o in returns) or 'no ret found'))
    checks.check('every export returns with a plain ret (the caller removes the arguments)', not bad,
                     '; '.join(bad))
    check_vector_search(checks, check_vector_stack_alignment(checks, path))


def inspect_logfolder(checks, path, pe):
    """The installer's steps run on every system the product installs on."""
    checks.check('DLL characteristic', pe.characteristics & IMAGE_FILE_DLL,
                 'characteristics %04x' % pe.characteristics)
    check_imports(checks, 'logfolder', pe)
    names = sorted(pe.exports())
    checks.check('exports exactly ' + ', '.join(LOG_FOLDER_STEPS[:-1]) + ' and ' + LOG_FOLDER_STEPS[-1] + ', undecorated',
                 names == LOG_FOLDER_STEPS, 'exports: ' + ' '.join(names))


def inspect_brisko(checks, path, pe):
    checks.check('a program, not a DLL', not pe.characteristics & IMAGE_FILE_DLL)
    checks.check('subsystem Windows console', pe.subsystem == SUBSYSTEM_WINDOWS_CUI,
                     'subsystem %d' % pe.subsystem)
    imports = check_imports(checks, 'brisko', pe)

    slots = [slot for dll, f, slot in imports if dll.lower() == 'morwick.dll' and f == 'OrlEvt_wto']
    checks.check('imports OrlEvt_wto from MORWICK.dll by name', bool(slots))
    listing = disassemble(path) if slots else []
    calls = [i for slot in slots for i in calls_through(listing, slot)]
    unclean = ['%x' % listing[i][0] for i in calls if not caller_cleans_after(listing, i)]
    checks.check('cleans the stack itself after each call of OrlEvt_wto', calls and not unclean,
                     'calls at ' + ' '.join(unclean) if calls else 'no call of OrlEvt_wto found')
    check_vector_search(checks, check_vector_stack_alignment(checks, path, listing))

    resources = pe.resources()
    check_version(checks, resources.get((RT_VERSION, 1)))
    check_icon(checks, resources)


def check_version(checks, data):
    checks.check('version resource', data is not None)
    root = version_blocks(data) if data else ('', b'', [])
    fixed = root[1]
    fields = struct.unpack_from('<13I', fixed) if len(fixed) >= 52 else (0,) * 13
    checks.check('version block signature', fields[0] == 0xfeef04bd)
    file_version = version_number(fields[2], fields[3])
    product_version = version_number(fields[4], fields[5])
    checks.check('file version 2001.6.4.0', file_version == VERSION, '.'.join(map(str, file_version)))
    checks.check('product version 2001.6.4.0', product_version == VERSION, '.'.join(map(str, product_version)))
    flags = VS_FF_PRIVATEBUILD | VS_FF_SPECIALBUILD
    checks.check('file flags private build and special build', fields[7] & fields[6] == flags
                     and fields[7] == flags, 'flags %x, mask %x' % (fields[7], fields[6]))
    checks.check('operating system NT Windows32', fields[8] == VOS_NT_WINDOWS32, '%x' % fields[8])
    checks.check('file type application', fields[9] == VFT_APP, str(fields[9]))

    string_info = child(root, 'StringFileInfo')
    table = child(string_info, '040904b0') if string_info else None
    checks.check('string table 040904b0', table is not None)
    values = {}
    for key, value, _ in (table[2] if table else []):
        values[key] = value.decode('utf-16-le').split('\0')[0]
    for name, expected in VERSION_STRINGS:
        checks.check('040904b0 string %s = "%s"' % (name, expected), values.get(name) == expected,
                         'is %r' % values[name] if name in values else 'absent')
    var_info = child(root, 'VarFileInfo')
    translation = child(var_info, 'Translation') if var_info else None
    checks.check('translation 0409, 04b0',
                     translation is not None and translation[1][:4] == struct.pack('<HH', 0x409, 0x4b0))


def check_kestrow_version(checks, data):
    """The version an administrator sees in Explorer is the packages'."""
    expected = package_version()
    dotted = '.'.join(map(str, expected))
    checks.check('kestrow.dll version resource', data is not None)
    root = version_blocks(data) if data else ('', b'', [])
    fixed = root[1]
    fields = struct.unpack_from('<13I', fixed) if len(fixed) >= 52 else (0,) * 13
    file_version = version_number(fields[2], fields[3])
    product_version = version_number(fields[4], fields[5])
    checks.check('kestrow.dll file and product version %s (the packages\')' % dotted,
                 file_version == expected and product_version == expected,
                 '%s, %s' % ('.'.join(map(str, file_version)), '.'.join(map(str, product_version))))
    checks.check('kestrow.dll file type DLL', fields[9] == VFT_DLL, str(fields[9]))
    string_info = child(root, 'StringFileInfo')
    table = child(string_info, '040904b0') if string_info else None
    values = {}
    for key, value, _ in (table[2] if table else []):
        values[key] = value.decode('utf-16-le').split('\0')[0]
    shown = {name: values.get(name) for name in ('FileVersion', 'ProductVersion', 'OriginalFilename')}
    checks.check('kestrow.dll strings FileVersion and ProductVersion %s, OriginalFilename kestrow.dll' % dotted,
                 shown == {'FileVersion': dotted, 'ProductVersion': dotted, 'OriginalFilename': 'kestrow.dll'},
                 repr(shown))


def check_icon(checks, resources):
    group = resources.get((RT_GROUP_ICON, ICON_GROUP))
    checks.check('icon group 102', group is not None)
    images = []
    if group is not None and len(group) >= 6:
        count = struct.unpack_from('<H', group, 4)[0]
        for i in range(count):
            width, height, _, _, _, _, _, image = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i)
            images.append((width or 256, height or 256, image))
    sizes = sorted((w, h) for w, h, _ in images)
    checks.check('icon group 102 has two images, 32x32 and 16x16', sorted(ICON_SIZES) == sizes,
                     'sizes %s' % sizes)
    wrong = []
    for width, height, image in images:
        bitmap = resources.get((RT_ICON, image))
        if bitmap is None or len(bitmap) < 40:
            wrong.append('image %d missing' % image)
            continue
        bitmap_width, bitmap_height, _, bits = struct.unpack_from('<iiHH', bitmap, 4)
        if (bitmap_width, bitmap_height // 2) != (width, height) or bits != ICON_BITS:
            wrong.append('image %d: %dx%d, %d bits' % (image, bitmap_width, bitmap_height // 2, bits))
    checks.check('its images are there, each of 16 colours', images and not wrong, '; '.join(wrong))


def main(argv):
    inspections = {'brisko': ('Brisko.exe', inspect_brisko), 'kestrow': ('kestrow.dll', inspect_kestrow),
                   'logfolder': ('logfolder.dll', inspect_logfolder)}
    if len(argv) != 3 or argv[1] not in inspections:
        print('usage: %s brisko|kestrow|logfolder PATH' % argv[0], file=sys.stderr)
        return 2
    kind, path = argv[1], argv[2]
    if not os.path.isfile(path):
        print('%s: no such file: %s' % (argv[0], path), file=sys.stderr)
        return 2
    print('Checking %s as %s' % (path, inspections[kind][0]))
    checks = Checks()
    try:
        pe = Pe(path)
    except (NotPe, struct.error, ValueError) as error:
        checks.check('PE32 image for i386', False, str(error))
        return 1
    checks.check('PE32 image for i386', pe.machine == MACHINE_I386, 'machine %04x' % pe.machine)
    try:
        inspections[kind][1](checks, path, pe)
    except FileNotFoundError as error:
        print('%s: tool not found: %s' % (argv[0], error.filename), file=sys.stderr)
        return 2
    if checks.failures:
        print('%d check(s) failed' % checks.failures)
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
