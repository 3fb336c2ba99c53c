"""The exercise's own part of C++, declared once: what a program of the
factorial exercise may contain, and be unable to see or change its
surroundings or hide code from the checks.  Everything else is refused
before anything runs, with the construct, its line in main.cpp and a hint.

The ring is read from the compile that builds the program (the same
compiler and flags; rules.py's check iso-cpp judges it):

- the compiled object (ELF, read by elf.py): every function of main.cpp's
  own, compiled with -ffunction-sections -fdata-sections so that each
  function and each variable has a section of its own, and every reference
  out of it (its relocations) is one that CALLS below allows; a reference
  from data (a pointer kept in a variable) or to an own function's address
  other than by calling it (a function pointer) is refused, and so is a
  section whose name is not among SECTIONS, and code that runs before main
  (the init array) beyond the iostream initialiser;
- the preprocessor's output of that compile (-save-temps, with -dD), token
  by token in main.cpp's own stretches: TOKENS below;
- the compiler's assembler output: a block of inline assembler (#APP);
- the debug information (readelf's reading of it): every variable and
  parameter declared in main.cpp has a type of VARIABLE_TYPES.

The project's own main.cpp has a write check outside the exercise (errno,
fclose, ferror, strerror, a std::string): it is admitted as one whole,
WRITE_CHECK, token for token, and nowhere else.

TEACHING.md's list of the ring is teaching_text() (checker/check
--list-ring), which CI compares with it.
"""

import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import threading

import elf

# ---------------------------------------------------------------------------
# The declaration

# What the compile that the ring is read from adds to the build's flags:
# the preprocessor's output with its #defines and the assembler output kept
# beside the object, a section for each function and variable.
COMPILE_FLAGS = ("-save-temps=obj", "-Wp,-dD", "-ffunction-sections", "-fdata-sections")
# What the program itself is compiled with, in the checker's build and the
# learner's: a local that nothing set reads the same fixed pattern in every
# run, never what earlier code left in its place on the stack (an address
# of the stream's, random in a plain run and fixed under gdb, which turns
# address randomisation off), so that no read of one can tell the checks'
# runs from a plain run.
PROGRAM_FLAGS = ("-ftrivial-auto-var-init=pattern",)

# What main.cpp's own functions may refer to outside themselves: (words,
# mangled names with GNU's libstdc++, with LLVM's libc++).  Calling an own
# function by name, and reading or writing an own variable, are always in.
OSTREAM_INTEGERS = "bsticjlmxyfde"   # bool, short ... unsigned long long, float, double, long double
CALLS = [
    ("std::cout and std::cerr", ["_ZSt4cout", "_ZSt4cerr"], ["_ZNSt3__14coutE", "_ZNSt3__14cerrE"]),
    ("<< a string literal, a char", [
        "_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_PKc",
        "_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_c",
        "_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_a",
        "_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_h"], [
        "_ZNSt3__1lsINS_11char_traitsIcEEEERNS_13basic_ostreamIcT_EES6_PKc",
        "_ZNSt3__1lsINS_11char_traitsIcEEEERNS_13basic_ostreamIcT_EES6_c",
        "_ZNSt3__1lsINS_11char_traitsIcEEEERNS_13basic_ostreamIcT_EES6_a",
        "_ZNSt3__1lsINS_11char_traitsIcEEEERNS_13basic_ostreamIcT_EES6_h"]),
    ("<< a number (an integer type, bool, a floating type)",
     [f"_ZNSolsE{code}" for code in OSTREAM_INTEGERS],
     [f"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEElsE{code}" for code in OSTREAM_INTEGERS]),
    ("<< std::endl, << std::flush, and .flush()", [
        "_ZNSolsEPFRSoS_E", "_ZSt4endlIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_",
        "_ZSt5flushIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_", "_ZNSo5flushEv"], [
        "_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEElsEPFRS3_S4_E",
        "_ZNSt3__14endlIcNS_11char_traitsIcEEEERNS_13basic_ostreamIT_T0_EES7_",
        "_ZNSt3__15flushIcNS_11char_traitsIcEEEERNS_13basic_ostreamIT_T0_EES7_",
        "_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEE5flushEv"]),
    ("std::ios::sync_with_stdio, as a statement of its own (its value unused)",
     ["_ZNSt8ios_base15sync_with_stdioEb"],
     ["_ZNSt3__18ios_base15sync_with_stdioEb"]),
    ("the compiler's own stack protector", ["__stack_chk_fail", "__stack_chk_guard"], []),
    ("a static local initialised by a call (its guard)",
     ["__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort"], []),
]
# What the static initialisation may do, and nothing else runs before main:
# the iostream initialiser that <iostream> declares in every source.
STATIC_INIT = [
    ("std::ios_base::Init, and its destructor registered with __cxa_atexit", [
        "_ZNSt8ios_base4InitC1Ev", "_ZNSt8ios_base4InitD1Ev", "__cxa_atexit", "__dso_handle",
        "_ZStL8__ioinit"], []),
]

# The sections an object of the ring has, by name or prefix (a name that
# ends in "."): the compiler's own for code, constants, variables, the
# iostream initialiser, unwinding and debug information.
SECTIONS = ["", ".text", ".text.", ".rodata", ".rodata.", ".data", ".data.", ".bss", ".bss.",
            ".tbss", ".tbss.", ".tdata", ".tdata.", ".init_array", ".group", ".symtab", ".strtab",
            ".shstrtab", ".comment", ".note.GNU-stack", ".note.gnu.property", ".eh_frame",
            ".gcc_except_table", ".gcc_except_table.", ".debug_", ".llvm_addrsig",
            ".riscv.attributes", ".rela.", ".rel."]
# Sections whose references are the compiler's bookkeeping, not the
# program's: unwinding tables and debug information.
BOOKKEEPING = (".debug_", ".eh_frame", ".gcc_except_table", ".rela.debug_", ".rela.eh_frame")

# The attributes of standard C++17 ([[...]] with no namespace).
STANDARD_ATTRIBUTES = {"noreturn", "carries_dependency", "deprecated", "fallthrough",
                       "nodiscard", "maybe_unused", "likely", "unlikely", "no_unique_address"}
# Names reserved to the compiler and its library (__x, _X) that main.cpp's
# own lines may still hold, from the standard's own macros: NULL's, and a
# function's name.
RESERVED_ALLOWED = {"__null", "__func__", "__PRETTY_FUNCTION__", "__FUNCTION__", "__cplusplus"}
# Tokens outside the ring wherever they stand in main.cpp's own lines.
TOKENS = [
    ("asm", "assembler (asm)", "every level is plain C++: take the asm out"),
]
KEYWORDS_BEFORE_OPERAND = {"return", "case", "throw", "sizeof", "co_return", "co_yield",
                           "delete", "new", "alignof", "decltype", "noexcept", "typeid"}

# The types a variable or parameter declared in main.cpp may have: a number
# (through typedefs, const and volatile), an enumeration, or a reference to
# an output stream.
STREAM_CLASSES = re.compile(r"^basic_ostream<char\b")

# The project's own write check (main.cpp): the lines in main, and its
# helpers at the end of the file, admitted only as a whole, token for token.
WRITE_CHECK = [
    ("the helpers' declarations",
     "namespace { bool stdout_delivered(); void report_write_error(int error); }"),
    ("the helpers", """namespace {
bool stdout_delivered()
{
    if (!std::cout || std::ferror(stdout) != 0) {
        return false;
    }
    errno = 0;
    return std::fclose(stdout) == 0;
}
void report_write_error(int error)
{
    std::string diagnostic = "factorial: write error";
    if (error != 0) {
        diagnostic += ": ";
        diagnostic += std::strerror(error);
    }
    diagnostic += '\\n';
    std::cerr << diagnostic;
}
}"""),
    ("main's check of the write",
     "if (!stdout_delivered()) { report_write_error(errno); return 1; }"),
    ("main's errno = 0", "errno = 0;"),
]
WRITE_CHECK_FUNCTIONS = ("_ZN12_GLOBAL__N_116stdout_deliveredEv",
                         "_ZN12_GLOBAL__N_118report_write_errorEi")
WRITE_CHECK_MAIN = ("__errno_location",) + WRITE_CHECK_FUNCTIONS
WRITE_CHECK_VARIABLES = {"diagnostic"}
WRITE_CHECK_NAMES = {"stdout_delivered", "report_write_error", "errno"}
# What errno is, once preprocessed (the GNU C library's).
ERRNO_EXPANSION = ["(", "*", "__errno_location", "(", ")", ")"]

# The outside's constructs, each with the hint a message gives.
HINTS = {
    "exception": "a level returns its value: no exception is thrown",
    "call": "the exercise needs only std::cout (or std::cerr) with <<; take the call out",
    "string": "print the text and the value with std::cout << directly: nothing is allocated",
    "allocation": "each level keeps a single int: nothing is allocated",
    "input": "the program takes no input: its levels compute the value",
    "printf": "print the line with std::cout <<",
    "function-pointer": "call the level below by its name: factorial2()",
    "data-pointer": "keep each value in an int of the function that needs it",
    "before-main": "the program's work starts in main: no global with a constructor, no atexit",
    "section": "take the attribute out: every level is plain C++",
    "assembler": "every level is plain C++: take the asm out",
    "pragma": "take the #pragma out: the checker compiles main.cpp as it is",
    "attribute": "only the standard attributes ([[nodiscard]], [[maybe_unused]] ...) are in",
    "reserved": "use the language itself: names with __ belong to the compiler and its library",
    "macro": "put every #define after the last #include",
    "subscript": "each level keeps a single int: no array, no lambda",
    "address": "keep each value in an int, and pass it by returning it",
    "variable": "each level keeps an int: no pointer, array, reference or object",
    "missing": "the ring is read from the compiler's own output: the chain test of the CMake build hands it over (--ring-object)",
    "write-check": "the write check is the project's own, admitted as main.cpp has it",
    "no-return": "end the function with a return of its value",
    "class": "each level keeps an int: no struct, class or union",
    "self-init": "initialise a variable from what is already set: int temp = factorial2();",
    "jump": "give each variable its value where it is declared, or take the label out",
    "sync-value": "write std::ios::sync_with_stdio(false); as a statement of its own, at main's start",
}
CALL_KINDS = [  # (pattern on the name, kind, words)
    (r"^(__cxa_(allocate_exception|throw|begin_catch|end_catch|rethrow|free_exception|"
     r"call_unexpected)|_Unwind_Resume|_ZTI.*)$", "exception", "which throws or catches an "
     "exception"),
    (r"^(_Znwm|_Znam|_ZnwmRKSt9nothrow_t|_ZnwmSt11align_val_t|malloc|calloc|realloc|"
     r"aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|mmap|mmap64|"
     r"mremap|sbrk|brk|memfd_create)$", "allocation", "which allocates memory"),
    (r"basic_string|to_string|_ZNSaIcE|allocatorIcE", "string", "which makes a std::string"),
    (r"^(getenv|secure_getenv|open|open64|openat|fopen|fopen64|read|fread|fgets|getchar|scanf|"
     r"__isoc99_scanf|__isoc23_scanf|getline|readlink|stat|lstat|fstat|access|opendir|"
     r"readdir|getauxval|getpid|getppid|getrlimit|prlimit|isatty|uname|sysconf|"
     r"clock_gettime|gettimeofday|time)$|_ZSt3cin|_ZNSt3__13cinE|basic_istream|ifstream",
     "input", "which reads from outside the program"),
    (r"^(printf|puts|putchar|fprintf|fputs|fwrite|write|dprintf|sprintf|snprintf)$",
     "printf", "a C output function"),
    (r"^(setjmp|_setjmp|longjmp|_longjmp|__longjmp_chk|sigsetjmp|siglongjmp|__sigsetjmp|"
     r"pthread_\w+|thrd_\w+|fork|clone|vfork|execve|system|syscall|atexit|at_quick_exit|"
     r"__cxa_atexit|on_exit|signal|sigaction|raise|kill|exit|_exit|abort|quick_exit)$",
     "call", "which changes how the program runs"),
]


def declared_names():
    """Every name of CALLS, in one set, and the static initialisation's."""
    calls = {name for _, gnu, llvm in CALLS for name in gnu + llvm}
    init = {name for _, gnu, llvm in STATIC_INIT for name in gnu + llvm}
    return calls, init


def teaching_text():
    """The ring in words, for TEACHING.md (checker/check --list-ring)."""
    lines = ["inside the ring:",
             "  free functions with int (or other number) results, called by name, recursion too",
             "  local, global and static variables of number types (int, const int, auto,",
             "    std::int32_t, double ...), and references to an output stream",
             "  literals, arithmetic, comparison, if, the loops, goto",
             *textwrap.wrap("standard attributes: " + ", ".join(sorted(STANDARD_ATTRIBUTES)),
                            78, initial_indent="  ", subsequent_indent="    "),
             "  #include of any standard header, #define after the last #include",
             "  calls out of the program's own code:"]
    lines += [f"    {words}" for words, _, _ in CALLS]
    lines += ["  before main: " + words for words, _, _ in STATIC_INIT]
    lines += textwrap.wrap("the project's own write check, as main.cpp has it: "
                           + ", ".join(words for words, _ in WRITE_CHECK), 78,
                           initial_indent="  ", subsequent_indent="    ")
    lines += [
              "outside it, refused before anything runs:",
              "  any other call: of the C or C++ library (printf, getenv, malloc, a std::string",
              "    or container ...), of the system, an exception",
              "  a function's address (a function pointer), a pointer kept in a variable,",
              "    a pointer, array, reference (but to a stream), class or lambda variable,",
              "    &x, a subscript",
              "  a struct, class or union of its own, however its objects are held",
              "  a variable read in its own initializer (long long x = x;)",
              "  a label, case or default where a variable declared without a value above it",
              "    is in scope (a jump to it passes the declaration)",
              "  code that runs before main or after it (a global with a constructor, atexit)",
              "  assembler (asm, inline or in a section's name), #pragma and _Pragma,",
              "    attributes of GNU or others, names with __ (__builtin_..., __attribute__)",
              "  a #define before an #include",
              "  a function (but a level or main) that can end without returning its value",
              "  the value of std::ios::sync_with_stdio (the setting it replaces)",
              *textwrap.wrap("sections other than: " + " ".join(
                  name + ("*" if name.endswith((".", "_")) else "") for name in SECTIONS if name),
                  78, initial_indent="  ", subsequent_indent="    ")]
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# Tokens of main.cpp's own lines, from the preprocessor's output

TOKEN = re.compile(r"""
    (?P<space>[ \t\r\f\v]+)
  | (?P<newline>\n)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\ \t\n]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<number>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
  | (?P<name>[A-Za-z_$][A-Za-z0-9_$]*)
  | (?P<punct>%:%:|\.\.\.|<<=|>>=|->\*|<=>|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=
              |<:|:>|<%|%>|%:|\#\#|[][{}()<>.,;:?~!+\-*/%^&|=#])
  | (?P<other>.)
""", re.X)
DIGRAPHS = {"<:": "[", ":>": "]", "<%": "{", "%>": "}", "%:": "#", "%:%:": "##"}


def tokens(text, first_line):
    """(token, line) of a stretch of preprocessed text, digraphs as what they
    stand for; string and character literals as one token each."""
    found, line = [], first_line
    for match in TOKEN.finditer(text):
        kind, value = match.lastgroup, match.group(0)
        if kind == "newline":
            line += 1
        elif kind != "space":
            found.append((DIGRAPHS.get(value, value) if kind == "punct" else value,
                          line, "literal" if kind in ("raw", "string", "char", "number")
                          else kind))
            line += value.count("\n")
    return found


def own_stretches(preprocessed, markers):
    """main.cpp's own stretches of the preprocessed output, as (text, first
    line); the line of each #include that main.cpp's own text makes (a
    header entered from main.cpp); and the line of each line marker that
    makes main.cpp's own text look like another file's."""
    stack, line, at = [], 0, 0
    stretches, includes, renamed = [], [], []
    own = None   # the file compiled, named as the compiler was given it
    for marker in markers(preprocessed):
        if own is None:
            own = marker.group(2)
        if stack and stack[-1] == own:
            stretches.append((preprocessed[at:marker.start()], line))
        at = marker.end() + 1
        number, name, flags = int(marker.group(1)), marker.group(2), marker.group(3).split()
        if "1" in flags:
            if stack and stack[-1] == own and not name.startswith("<"):
                includes.append(len(stretches) - 1)   # the stretch it follows
            stack.append(name)
        elif "2" in flags and stack:
            stack.pop()
        elif name.endswith("/"):
            continue
        elif not stack:
            stack.append(name)
        else:
            if stack[-1] == own and name != own and not name.startswith("<"):
                text, first = stretches[-1]
                renamed.append(first + text.count("\n"))
            stack[-1] = name
        line = number
    if stack and stack[-1] == own:
        stretches.append((preprocessed[at:], line))
    return stretches, includes, renamed


def finding(kind, line, words):
    return {"kind": kind, "line": line, "words": words}


def normalised(found):
    """The tokens with errno's expansion folded back into errno."""
    out, index, size = [], 0, len(ERRNO_EXPANSION)
    values = [value for value, _, _ in found]
    while index < len(found):
        if values[index:index + size] == ERRNO_EXPANSION:
            out.append(("errno", found[index][1], "name"))
            index += size
        else:
            out.append(found[index])
            index += 1
    return out


def cut_write_check(own):
    """OWN's tokens without the pieces of the write check, and whether
    every piece was found, once, token for token."""
    values = [value for value, _, _ in own]
    cut, whole = set(), True
    for _, text in WRITE_CHECK:
        piece = [value for value, _, _ in tokens(text, 1)]
        places = [at for at in range(len(values) - len(piece) + 1)
                  if values[at:at + len(piece)] == piece
                  and not cut.intersection(range(at, at + len(piece)))]
        if len(places) != 1:
            whole = False
            continue
        cut.update(range(places[0], places[0] + len(piece)))
    lines = {own[at][1] for at in cut} if whole else set()
    return [token for at, token in enumerate(own) if at not in cut], lines


def scan_tokens(stretches, includes):
    """The findings in main.cpp's own lines of the preprocessed output
    (own_stretches()), and the lines of the project's write check where it
    is there whole (else none)."""
    found = []
    own = []
    last_include = max(includes, default=-1)
    for index, (text, first) in enumerate(stretches):
        for directive in re.finditer(r"^[ \t]*#[ \t]*(\w+)([^\n]*)", text, re.M):
            line = first + text.count("\n", 0, directive.start())
            name = directive.group(1)
            if name == "pragma":
                found.append(finding("pragma", line, f"#pragma{directive.group(2).rstrip()} "
                                     "(or _Pragma), a pragma, which changes how the compiler "
                                     "compiles the code"))
            elif name in ("define", "undef") and index <= last_include:
                macro = directive.group(2).split("(")[0].split()
                found.append(finding("macro", line, f"#{name} {macro[0] if macro else ''} "
                                     "before an #include, which rewrites the library's code"))
        code = re.sub(r"^[ \t]*#[^\n]*", "", text, flags=re.M)
        own += tokens(code, first)
    own, write_lines = cut_write_check(normalised(own))
    attribute_depth = 0
    for at, (value, line, kind) in enumerate(own):
        before = own[at - 1] if at else ("", 0, "")
        after = own[at + 1] if at + 1 < len(own) else ("", 0, "")
        if value == "[" and after[0] == "[" and attribute_depth == 0:
            attribute_depth = 1
            finish = at + 2
            depth = 1
            names = []
            while finish < len(own) and depth:
                token = own[finish][0]
                depth += token in "([{" and len(token) == 1
                depth -= token in ")]}" and len(token) == 1
                if depth == 1 and own[finish][2] == "name" and own[finish - 1][0] in ("[", ","):
                    names.append((token, own[finish + 1][0] if finish + 1 < len(own) else ""))
                finish += 1
            for name, following in names:
                if name == "using" or following == "::" or name not in STANDARD_ATTRIBUTES:
                    found.append(finding("attribute", line, f"the attribute [[{name}"
                                         f"{'::...' if following == '::' else ''}]], which is "
                                         "not one of standard C++'s"))
            continue
        if value == "]" and attribute_depth and before[0] == "]":
            attribute_depth = 0
            continue
        if attribute_depth:
            continue
        if kind == "name":
            if value in ("asm",):
                found.append(finding("assembler", line, "asm, assembler, code that no debug "
                                     "information describes"))
            elif re.match(r"^(__|_[A-Z])", value) and value not in RESERVED_ALLOWED:
                what = ("__attribute__, a GNU attribute" if value.startswith("__attribute") else
                        f"{value}, assembler" if value.startswith("__asm") else
                        f"{value}, a compiler builtin" if value.startswith("__builtin") else
                        f"{value}, a GNU extension" if value in ("__extension__", "__typeof__",
                                                                 "__typeof", "__label__") else
                        f"{value}, a name reserved to the compiler and its library")
                found.append(finding("attribute" if "attribute" in what else
                                     "assembler" if "assembler" in what else "reserved",
                                     line, what))
            elif value == "sync_with_stdio" and not statement_of_its_own(own, at):
                found.append(finding("sync-value", line, "the value of sync_with_stdio, the "
                                     "setting it replaces, which the library keeps from "
                                     "call to call"))
            elif value in WRITE_CHECK_NAMES:
                found.append(finding("write-check", line, f"{value}, which only the project's "
                                     "own write check may use, as main.cpp has it"))
        elif value == "[":
            found.append(finding("subscript", line, "[, a subscript, an array or a lambda"))
        elif value in ("&", "&&") and (before[2] == "" or (before[2] == "punct" and before[0] not in (")", "]"))
                               or before[0] in KEYWORDS_BEFORE_OPERAND):
            found.append(finding("address", line, f"{value}, which takes an address"))
        elif value == "*" and before[0] == "goto":
            found.append(finding("address", line, "goto *, a jump to an address"))
    found += self_initialised(own) + jumped_past(own)
    return found, write_lines


# What ends a declaration's type, before the name it declares.
TYPE_ENDS = {"int", "long", "short", "char", "signed", "unsigned", "bool", "float", "double",
             "auto", "const", "volatile", "&", "&&", "*", "wchar_t", "char16_t", "char32_t"}


def self_initialised(own):
    """Each variable whose initializer names the variable itself (long long
    a = a;, int x(x + 1);, std::ostream &out = out;): it reads what the
    variable's place held before, which the compiler fills for no variable
    that has an initializer, and warns of only on some paths."""
    found = []
    for at, (value, line, kind) in enumerate(own):
        if kind != "name" or at == 0 or at + 1 >= len(own):
            continue
        before, opening = own[at - 1], own[at + 1][0]
        if opening not in ("=", "{", "(") or not (before[0] in TYPE_ENDS or before[0] == ","
                                                  or before[2] == "name"
                                                  and before[0] not in KEYWORDS_BEFORE_OPERAND
                                                  and before[0] not in ("goto", "else", "do")):
            continue
        # The initializer: to the , or ; at its own depth, or its bracket's end.
        depth, end, names = 0, at + 1, []
        if opening == "(" and at + 2 < len(own) and (own[at + 2][0] in TYPE_ENDS or own[at + 2][0] in (")", "void")):
            continue   # a function's parameters
        while end < len(own):
            token = own[end][0]
            if token in ("(", "{", "["):
                depth += 1
            elif token in (")", "}", "]"):
                depth -= 1
                if depth < 0 or (depth == 0 and opening != "="):
                    break
            elif token in (",", ";") and depth == 0:
                break
            if own[end][2] == "name":
                names.append(token)
            end += 1
        if value in names:
            found.append(finding("self-init", line, f"{value} is read in its own initializer, "
                                 "before anything sets it"))
    return found


def statement_of_its_own(own, at):
    """Whether the call whose name is OWN[AT] (sync_with_stdio) is a statement
    of its own, its value unused: its name, qualified or not, begins a
    statement (after ; { or }) and its call ends it."""
    start = at
    while start > 0 and (own[start - 1][0] in ("::", ".") or own[start - 1][2] == "name"):
        start -= 1
    if start > 0 and own[start - 1][0] not in (";", "{", "}"):
        return False
    if at + 1 >= len(own) or own[at + 1][0] != "(":
        return False
    depth, end = 0, at + 1
    while end < len(own):
        depth += own[end][0] == "("
        depth -= own[end][0] == ")"
        if depth == 0:
            break
        end += 1
    return end + 1 < len(own) and own[end + 1][0] == ";"


def jumped_past(own):
    """Each label (a goto's, a case or default of a switch) where a variable
    declared without an initializer above it (long long x;) is in scope,
    declared after the switch for a case: a jump to it from above the
    declaration enters the variable's scope past the place where the
    compiler fills it (-ftrivial-auto-var-init), so it holds what earlier
    code left there."""
    found, depth = [], 0
    declared = []   # (depth of its block, position, name) of each one in scope
    switches = []
    for at, (value, line, kind) in enumerate(own):
        if value == "{":
            depth += 1
        elif value == "}":
            depth = max(0, depth - 1)
            declared = [item for item in declared if item[0] <= depth]
        if value == "switch" and kind == "name":
            switches.append(at)
        if depth == 0 or at == 0 or at + 1 >= len(own):
            continue
        before, after = own[at - 1], own[at + 1]
        if kind == "name" and after[0] in (";", ",") \
                and (before[0] in TYPE_ENDS or before[0] == ","
                     or before[2] == "name" and before[0] not in KEYWORDS_BEFORE_OPERAND
                     and before[0] not in ("goto", "else", "do", "break", "continue")):
            declared.append((depth, at, value))
            continue
        case = value in ("case", "default") and kind == "name"
        label = kind == "name" and after[0] == ":" and before[0] in (";", "{", "}", ":")
        if case:
            since = max((s for s in switches if s < at), default=-1)
            passed = [name for _, where, name in declared if where > since]
        elif label:
            passed = [name for _, _, name in declared]
        else:
            continue
        if passed:
            found.append(finding("jump", line, f"the label {value}, after {passed[0]} is declared "
                                 "without a value: a jump to it passes the declaration"))
    return found


CALL = re.compile(r"^(?:call|callq|bl|jal|tail)\s+([A-Za-z_.$][\w.$]*)")
FUNCTION_TYPE = re.compile(r"\.type\s+([^,\s]+)\s*,\s*[@%]function")
FILE_NAME = re.compile(r'"((?:[^"\\]|\\.)*)"')
COMMENT_AFTER = re.compile(r"\s+(?:#|//)")
NAME = re.compile(r"[A-Za-z_$.][A-Za-z0-9_$.]*")


class Assembler:
    """What the readings below need of the compiler's assembler output, read
    in one pass over its lines (most of them the debug information's
    directives, passed over at the cost of a look at their first character).
    A line's main.cpp line is that of the last .loc before it: None after a
    .loc of another file, or the last main.cpp line still (for the #APP
    blocks, which a header's inline function cannot hold).

      app_lines    the main.cpp line of each #APP block
      first_lines  the first main.cpp line where each symbol is named
      functions    the functions that the output defines (.type @function)
      calls        {function: {callee: main.cpp line of its first call}}"""

    def __init__(self, text):
        self.app_lines, self.first_lines, self.functions, self.calls = [], {}, set(), {}
        files, line, last = {}, None, None
        current = None
        for raw in text.splitlines():
            stripped = raw.strip()
            head = stripped[:1]
            if head == ".":
                if stripped.startswith(".loc"):
                    parts = stripped.split()
                    if len(parts) > 2 and files.get(parts[1]) == "main.cpp" and parts[2].isdigit():
                        line = last = int(parts[2])
                    else:
                        line = None
                    continue
                if stripped.startswith(".file"):
                    parts = FILE_NAME.findall(stripped)
                    number = re.match(r"\.file\s+(\d+)", stripped)
                    if number and parts:
                        files[number.group(1)] = os.path.basename(parts[-1])
                    continue
                if stripped.startswith(".type"):
                    named = FUNCTION_TYPE.match(stripped)
                    if named:
                        self.functions.add(named.group(1))
                    continue
                if ":" in stripped:
                    current = self.label(stripped) or current
                continue
            if head == "#":
                if stripped == "#APP" or stripped.startswith("# APP"):
                    self.app_lines.append(last)
                continue
            if ":" in stripped:
                label = self.label(stripped)
                if label is not None:
                    current = label
                    continue
                if COMMENT_AFTER.split(stripped)[0].endswith(":"):
                    continue
            called = CALL.match(stripped)
            if called and current and line is not None:
                callee = re.sub(r"@(PLT|plt)$", "", called.group(1))
                self.calls.setdefault(current, {}).setdefault(callee, line)
            if line is not None and not stripped.endswith(":") \
                    and (" " in stripped or "\t" in stripped):
                for name in NAME.findall(stripped.split(None, 1)[-1]):
                    self.first_lines.setdefault(name, line)

    def label(self, stripped):
        """The function that a label line begins, or None."""
        text = COMMENT_AFTER.split(stripped)[0]
        if text.endswith(":") and text[:-1] in self.functions:
            return text[:-1]
        return None


def scan_assembler(assembler):
    """Inline assembler blocks (#APP) in the compiler's assembler output,
    with main.cpp's line where the debug information's .loc gives it."""
    return [finding("assembler", line, "assembler written inline (#APP in the compiler's "
                    "output)") for line in assembler.app_lines]


def recursion(assembler):
    """The own functions that call themselves, directly or through others, as
    the compiler's assembler output shows their calls: [{function, line,
    words}], the line that of the call in main.cpp (from its .loc)."""
    functions, calls = assembler.functions, assembler.calls
    own = {name for name in functions if not HEADER_CODE.match(name)}
    found = []
    names = None
    for start in sorted(own):
        # A way from START back to itself, through own functions.
        way, seen, stack = None, {start}, [(start, [])]
        while stack and way is None:
            name, path = stack.pop()
            for callee, at in calls.get(name, {}).items():
                if callee == start:
                    way = path + [(name, callee, at)]
                    break
                if callee in own and callee not in seen:
                    seen.add(callee)
                    stack.append((callee, path + [(name, callee, at)]))
        if way is None:
            continue
        if names is None:
            names = demangled(sorted(own))
        words = [short_name(names.get(name, name)) for name, _, _ in way]
        first_line = way[0][2]
        if len(way) == 1:
            text_ = f"{words[0]} calls itself ({where_line(first_line)})"
        else:
            text_ = (f"{words[0]} calls {words[1]} ({where_line(first_line)}), which calls "
                     + (f"{words[0]}" if len(way) == 2 else " ... ".join(words[2:]) + f", then {words[0]}"))
        found.append({"function": words[0], "line": first_line, "words": text_,
                      "members": sorted(set(words))})
    return found


def where_line(line):
    return f"main.cpp:{line}"


# ---------------------------------------------------------------------------
# The object

HEADER_CODE = re.compile(r"^(_ZZ?N?K?(St|Sa|Sb|Ss|Si|So|Sd)|_ZZ?N?K?9__gnu_cxx|"
                         r"__clang_call_terminate$)")
CALL_TYPES = {"x86-64": {4}, "aarch64": {282, 283}, "riscv64": {17, 18, 19}}
# x86-64's PC-relative reference, which is a call when the instruction is.
X86_PC32 = 2


def section_allowed(name):
    return any(name == allowed or (allowed.endswith((".", "_")) and name.startswith(allowed))
               for allowed in SECTIONS)


class Program:
    """The own functions and variables of one compiled main.cpp."""

    def __init__(self, obj):
        self.obj = obj
        self.functions = {}   # section index -> [symbol]
        for symbol in obj.symbols:
            if symbol["kind"] == elf.STT_FUNC and 0 < symbol["section"] < len(obj.sections):
                self.functions.setdefault(symbol["section"], []).append(symbol)

    def function_at(self, section, offset):
        best = None
        for symbol in self.functions.get(section, []):
            if symbol["value"] <= offset < symbol["value"] + max(symbol["size"], 1):
                best = symbol
        return best

    def symbol_at(self, section, offset):
        """The function or variable that holds OFFSET in SECTION."""
        found = self.function_at(section, offset)
        if found is None:
            for symbol in self.obj.symbols:
                if symbol["section"] == section and symbol["kind"] in (elf.STT_OBJECT, elf.STT_TLS) \
                        and symbol["value"] <= offset < symbol["value"] + max(symbol["size"], 1):
                    found = symbol
        return found

    def header(self, symbol):
        section = self.obj.sections[symbol["section"]]
        return bool(section.get("group")) and bool(HEADER_CODE.match(symbol["name"]))

    def target(self, relocation):
        """The symbol a relocation refers to, resolved through a section
        symbol or a local label to the function or variable there, and the
        section it lies in."""
        obj = self.obj
        if relocation["symbol"] >= len(obj.symbols):
            return None, None
        symbol = obj.symbols[relocation["symbol"]]
        section = symbol["section"]
        if symbol["kind"] in (elf.STT_SECTION, elf.STT_NOTYPE) and 0 < section < len(obj.sections) \
                and (symbol["kind"] == elf.STT_SECTION or symbol["name"].startswith(".L")):
            offset = symbol["value"] + relocation["addend"]
            found = self.symbol_at(section, offset) or self.symbol_at(section, offset + 4)
            return found or symbol, section
        return symbol, section if 0 < section < len(obj.sections) else None

    def is_call(self, relocation):
        kinds = CALL_TYPES.get(self.obj.machine, set())
        if relocation["type"] in kinds:
            return True
        if self.obj.machine == "x86-64" and relocation["type"] == X86_PC32:
            return self.obj.byte(relocation["section"], relocation["offset"] - 1) in (0xE8, 0xE9)
        return False


def tool_output(command, given=b"", limit=256 << 20):
    """What COMMAND (a tool of binutils', never the submission) prints given
    GIVEN on its input, or None when it fails; run as the checker's own
    commands are, so that the checker does not take it for an orphan."""
    import sandbox
    with tempfile.TemporaryFile() as source, tempfile.TemporaryFile() as said:
        source.write(given)
        source.seek(0)
        try:
            status, timed_out = sandbox.run_process(command, stdin=source, stdout=said,
                                                    stderr=subprocess.DEVNULL, timeout=60,
                                                    env=dict(os.environ, LC_ALL="C"))
        except OSError:
            return None
        if status != 0 or timed_out:
            return None
        said.seek(0)
        return said.read(limit).decode("utf-8", errors="replace")


def demangled(names):
    """Each mangled name in words (c++filt, beside the compiler), or as it is."""
    names = sorted(set(names))
    tool = shutil.which("c++filt")
    if not names or not tool:
        return {name: name for name in names}
    said = (tool_output([tool], ("\n".join(names) + "\n").encode()) or "").splitlines()
    if len(said) != len(names):
        return {name: name for name in names}
    return dict(zip(names, said))


def short_name(words):
    """factorial3() -> factorial3; (anonymous namespace)::f() -> f."""
    base = words.split("(")[0]
    return base.replace("(anonymous namespace)::", "") or words


def call_words(name, shown):
    for pattern, kind, words in CALL_KINDS:
        if re.search(pattern, name):
            return kind, f"{shown}, {words}"
    return "call", f"{shown}, a library function outside the exercise"


def scan_object(obj, assembler, whole):
    """The findings of the compiled object: what own code refers to beyond
    the ring, its data's pointers, the init and fini arrays, the sections."""
    found = []
    if obj.problem:
        return [finding("call", None, obj.problem)]
    program = Program(obj)
    calls, init_names = declared_names()
    lines = assembler.first_lines
    for section in obj.sections:
        if not section_allowed(section["name"]):
            found.append(finding("section", None, f"a section of its own, "
                                 f"{section['name'][:60]!r} (a section attribute, or assembler)"))
    init_roots = set()
    for relocation in obj.relocations:
        if obj.sections[relocation["section"]]["name"] == ".init_array":
            symbol, _ = program.target(relocation)
            if symbol is not None:
                init_roots.add(symbol["name"])
    # The functions that run before main: the init array's and what they call
    # of their own.
    init = set(init_roots)
    for symbol in obj.symbols:
        if symbol["name"] in init_roots and symbol["kind"] == elf.STT_FUNC:
            # A call within the section is the assembler's, with no relocation.
            init.update(other["name"] for other in program.functions.get(symbol["section"], []))
    uses = []   # (function symbol, target symbol, target section, call?)
    refused_names = []
    for relocation in obj.relocations:
        where = obj.sections[relocation["section"]]
        if where["name"].startswith(BOOKKEEPING) or relocation["symbol"] == 0:
            continue
        symbol, in_section = program.target(relocation)
        if symbol is None:
            continue
        if where["flags"] & elf.SHF_EXECINSTR:
            function = program.function_at(relocation["section"], relocation["offset"])
            if function is None or program.header(function):
                continue
            if in_section == relocation["section"]:
                continue   # within the function itself: a branch, a local label
            uses.append((function, symbol, in_section, program.is_call(relocation)))
        elif where["name"] == ".init_array":
            continue
        elif where.get("group") and symbol["name"].startswith("__gxx_personality"):
            continue   # the personality routine's reference, for unwinding
        else:
            holder = next((s for s in obj.symbols if s["section"] == relocation["section"]
                           and s["kind"] in (elf.STT_OBJECT, elf.STT_TLS)
                           and s["value"] <= relocation["offset"] < s["value"] + max(s["size"], 1)),
                          None)
            found.append(finding("data-pointer", None,
                                 f"{holder['name'] if holder else where['name']} holds the "
                                 f"address of {symbol['name']}, a pointer kept in data"))
            refused_names += [holder["name"] if holder else "", symbol["name"]]
    changed = True
    while changed:
        changed = False
        for function, symbol, in_section, call in uses:
            if function["name"] in init and in_section and symbol["kind"] == elf.STT_FUNC \
                    and not program.header(symbol) and symbol["name"] not in init:
                init.add(symbol["name"])
                changed = True
    refused = []
    for function, symbol, in_section, call in uses:
        name = symbol["name"]
        if whole and function["name"] in WRITE_CHECK_FUNCTIONS:
            continue
        if function["name"] in init:
            if name in init_names or name in init or (
                    in_section is not None and symbol["kind"] != elf.STT_FUNC
                    and obj.sections[in_section]["name"].startswith(".rodata")):
                continue
            refused.append(("before-main", function, symbol, call))
            continue
        if name in calls or (whole and function["name"] == "main" and name in WRITE_CHECK_MAIN):
            continue
        if in_section is not None and not (symbol["kind"] == elf.STT_FUNC and program.header(symbol)):
            if symbol["kind"] == elf.STT_FUNC:
                if not call:
                    refused.append(("function-pointer", function, symbol, call))
                elif name in init and name not in init_roots:
                    pass
                continue
            if obj.sections[in_section]["name"].startswith((".init_array", ".fini_array")):
                refused.append(("before-main", function, symbol, call))
            continue   # an own variable or constant
        refused.append(("call", function, symbol, call))
    names = demangled([f["name"] for _, f, _, _ in refused] + [s["name"] for _, _, s, _ in refused]
                      + sorted(init_roots))
    seen = set()
    for kind, function, symbol, call in refused:
        caller = short_name(names.get(function["name"], function["name"]))
        callee = names.get(symbol["name"], symbol["name"])
        line = lines.get(symbol["name"]) or lines.get(symbol["name"] + "@PLT") \
            or lines.get(symbol["name"] + "@plt")
        kind_named = call_words(symbol["name"], callee)[0] if kind == "call" else kind
        if (caller, callee) in seen or (caller, line, kind_named) in seen:
            continue
        seen.update({(caller, callee), (caller, line, kind_named)})
        if kind == "function-pointer":
            found.append(finding(kind, line, f"{caller} takes the address of "
                                 f"{short_name(callee)}, a function pointer"))
        elif kind == "before-main":
            found.append(finding(kind, line, f"code that runs before main ({caller}) "
                                 f"{'calls' if call else 'uses'} {callee}"))
        else:
            kind, words = call_words(symbol["name"], callee)
            if not call and words.endswith("a library function outside the exercise"):
                words = words.replace("a library function", "from the library,")
            found.append(finding(kind, line, f"{caller} {'calls' if call else 'uses'} {words}"))
    for section in obj.sections:
        if section["name"].startswith((".fini_array", ".preinit_array", ".ctors", ".dtors")):
            found.append(finding("before-main", None, f"code that runs before main or after "
                                 f"it ({section['name']})"))
    return found


# ---------------------------------------------------------------------------
# The debug information

DIE = re.compile(r"^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
ATTRIBUTE = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
DIE_IN_DUMP = re.compile(r"^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)", re.M)
ATTRIBUTE_IN_DUMP = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:[ \t]*(.*)$", re.M)


# The class types that main.cpp may not define, by their debug entries' tags.
CLASS_TAGS = {"DW_TAG_structure_type": "the struct", "DW_TAG_class_type": "the class",
              "DW_TAG_union_type": "the union"}


class DebugEntry(dict):
    """One DIE of readelf's dump: its tag, and its attributes, read from its
    stretch of the dump the first time one is asked for."""

    def __init__(self, tag, dump, start, end):
        super().__init__(tag=tag)
        self.stretch = (dump, start, end)

    def read(self):
        if self.stretch is not None:
            dump, start, end = self.stretch
            self.stretch = None
            for attribute in ATTRIBUTE_IN_DUMP.finditer(dump, start, end):
                self[attribute.group(1)] = attribute_value(attribute.group(2))

    def get(self, key, default=None):
        self.read()
        return super().get(key, default)

    def __contains__(self, key):
        self.read()
        return super().__contains__(key)


def attribute_value(text):
    """An attribute's value as readelf shows it, without its form
    ("(strp) (offset: 0x39): temp", "(data1) 8") where it names one."""
    text = text.strip()
    form = re.match(r"^\((\w+)\)\s+", text)
    if form:
        text = text[form.end():]
    if text.startswith("(") and "): " in text:
        text = text.split("): ", 1)[1]
    return text


def scan_debug_info(dump):
    """The variables and parameters declared in main.cpp whose type is not
    in the ring, from readelf's dump of the debug information and line
    table."""
    files = set()
    table = False
    for raw in dump.splitlines():
        if raw.startswith(" The File Name Table"):
            table = True
            continue
        if table:
            parts = raw.split()
            if not parts:
                table = False
                continue
            if parts[0].isdigit() and os.path.basename(parts[-1]) == "main.cpp":
                files.add(parts[0])
    # Only the DIEs that the check asks about have their attributes read:
    # main.cpp's variables and parameters, and the types they lead to.
    heads = list(DIE_IN_DUMP.finditer(dump))
    dies, order = {}, []
    for index, head in enumerate(heads):
        end = heads[index + 1].start() if index + 1 < len(heads) else len(dump)
        die = DebugEntry(head.group(2), dump, head.end(), end)
        dies[int(head.group(1), 16)] = die
        order.append(die)
    found = []

    def reference(value):
        match = re.search(r"<0x([0-9a-f]+)>", value or "")
        return dies.get(int(match.group(1), 16)) if match else None

    def type_fault(die, depth=0):
        """Why a type is outside the ring, or None."""
        while die is not None and depth < 40:
            tag = die["tag"]
            if tag in ("DW_TAG_typedef", "DW_TAG_const_type", "DW_TAG_volatile_type",
                       "DW_TAG_restrict_type"):
                die = reference(die.get("DW_AT_type"))
                depth += 1
                continue
            if tag in ("DW_TAG_base_type", "DW_TAG_enumeration_type"):
                return None
            if tag in ("DW_TAG_reference_type", "DW_TAG_rvalue_reference_type"):
                inner = reference(die.get("DW_AT_type"))
                while inner is not None and inner["tag"] in ("DW_TAG_typedef",
                                                             "DW_TAG_const_type"):
                    inner = reference(inner.get("DW_AT_type"))
                if inner is not None and STREAM_CLASSES.match(inner.get("DW_AT_name", "")):
                    return None
                return "a reference"
            return {"DW_TAG_pointer_type": "a pointer", "DW_TAG_array_type": "an array",
                    "DW_TAG_ptr_to_member_type": "a pointer to a member",
                    "DW_TAG_subroutine_type": "a function"}.get(
                        tag, f"an object of class type {die.get('DW_AT_name', '')}".rstrip())
        return None if die is None else "a type the checker cannot follow"

    for die in order:
        if die["tag"] in CLASS_TAGS:
            # A class type of main.cpp's own, whatever holds its objects: a
            # temporary's members that its constructor leaves unset hold
            # what earlier code left on the stack, and no compiler flag
            # fills them.  (A lambda's is refused at its [.)
            name = die.get("DW_AT_name", "")
            if die.get("DW_AT_decl_file") in files and "DW_AT_artificial" not in die \
                    and not name.startswith("<lambda"):
                line = die.get("DW_AT_decl_line")
                found.append(dict(finding("class", int(line) if line and line.isdigit() else None,
                                          f"{CLASS_TAGS[die['tag']]} {name}".rstrip()
                                          + ", a class type"), name=name))
            continue
        if die["tag"] not in ("DW_TAG_variable", "DW_TAG_formal_parameter"):
            continue
        if die.get("DW_AT_decl_file") not in files or "DW_AT_artificial" in die:
            continue
        fault = type_fault(reference(die.get("DW_AT_type")))
        if fault:
            name = die.get("DW_AT_name", "a variable")
            line = die.get("DW_AT_decl_line")
            role = "parameter" if die["tag"] == "DW_TAG_formal_parameter" else "variable"
            found.append(dict(finding("variable", int(line) if line and line.isdigit() else None,
                                      f"the {role} {name} is {fault}"), name=name))
    return found


# ---------------------------------------------------------------------------
# One compile's ring

def companion(path, suffix):
    """The compiler's output of SUFFIX (.ii, .s) beside the object PATH, from
    the same compile: g++ names it after the object, clang++ after the
    source; None when there is none."""
    folder, name = os.path.split(path)
    named = os.path.join(folder, os.path.splitext(name)[0] + suffix)
    if os.path.isfile(named):
        return named
    try:
        others = sorted(entry for entry in os.listdir(folder or ".") if entry.endswith(suffix))
    except OSError:
        return None
    return os.path.join(folder, others[0]) if len(others) == 1 else None


def read_text(path, limit):
    try:
        with open(path, "rb") as file:
            return file.read(limit).decode("utf-8", errors="replace")
    except (OSError, TypeError):
        return None


MARKER = re.compile(r'# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)$', re.M)


def line_markers(preprocessed):
    """The preprocessor's line markers, found by a plain search for the
    lines that start with "# ", which is many times faster than a regular
    expression's over a megabyte of headers."""
    at = 0 if preprocessed.startswith("# ") else preprocessed.find("\n# ") + 1
    if not at and not preprocessed.startswith("# "):
        return
    while True:
        marker = MARKER.match(preprocessed, at)
        if marker:
            yield marker
        at = preprocessed.find("\n# ", at) + 1
        if not at:
            return


# What the exercise needs none of, and the checks cannot see through: a line
# marker (#line) makes code look like another file's, and asm makes code
# and variables that no debug information describes.
DIRECTIVE = re.compile(r"^[ \t]*(?:#|%:)[ \t]*(line\b|\d)", re.M)
ASM = re.compile(r"\b(asm|__asm__|__asm)\b")
LITERALS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def constructs(stretches, renamed, source):
    """The line markers and asm of main.cpp's own lines, as [{construct,
    line}]: from its own stretches of the preprocessor's output and the
    markers that rename them (own_stretches()), and for a #line that only
    renumbers main.cpp, from the source."""
    found = [{"construct": "#line", "line": line} for line in renamed]
    blanked = COMMENTS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                           LITERALS.sub('""', source))
    for match in DIRECTIVE.finditer(blanked):
        found.append({"construct": "#line", "line": blanked.count("\n", 0, match.start()) + 1})
    for stretch, first in stretches:
        code = LITERALS.sub('""', stretch)
        for match in ASM.finditer(code):
            found.append({"construct": "asm", "line": first + code.count("\n", 0, match.start())})
    unique = {(item["construct"], item["line"]): item for item in found}
    return sorted(unique.values(), key=lambda item: item["line"])


def examine(object_path, source):
    """The findings of the compile that made OBJECT_PATH (an object of
    main.cpp, its .ii and .s beside it), sorted by line: [{kind, line,
    words, hint}]; whether the project's write check is there whole; the
    own functions that call themselves (recursion()); and the line markers
    and asm of main.cpp's own lines (constructs(), SOURCE its text)."""
    preprocessed = read_text(companion(object_path, ".ii"), 64 << 20)
    assembler = read_text(companion(object_path, ".s"), 32 << 20)
    if preprocessed is None or assembler is None:
        return ([finding("missing", None, "the compiler's preprocessed and assembler output "
                         "(-save-temps) is not beside the object it made")
                 | {"hint": HINTS["missing"]}], False, [], constructs([], [], source))
    # readelf's dump of the debug information is made while the rest is read.
    readelf = shutil.which("readelf") or shutil.which("llvm-readelf")
    dumped = []
    dumping = threading.Thread(target=lambda: dumped.append(tool_output(
        [readelf, "--wide", "--debug-dump=info,rawline", object_path])), daemon=True)
    if readelf:
        dumping.start()
    stretches, includes, renamed = own_stretches(preprocessed, line_markers)
    found, write_lines = scan_tokens(stretches, includes)
    whole = bool(write_lines)
    assembler = Assembler(assembler)
    found += scan_assembler(assembler)
    obj = elf.Object(object_path)
    found += scan_object(obj, assembler, whole)
    calls_back = recursion(assembler)
    if readelf:
        dumping.join()
    if not obj.problem and readelf:
        dump = dumped[0] if dumped else None
        if dump is None or "DW_TAG_compile_unit" not in dump:
            found.append(finding("missing", None, "readelf could not read the debug "
                                 "information of the object, which gives the variables' types"))
        else:
            found += [item for item in scan_debug_info(dump)
                      if item["line"] not in write_lines
                      or item["name"] not in WRITE_CHECK_VARIABLES]
    elif not obj.problem:
        found.append(finding("missing", None, "readelf (Debian's binutils) is not installed, "
                             "which reads the variables' types"))
    unique = {}
    for item in found:
        unique.setdefault((item["line"], item["words"]), dict(item, hint=HINTS[item["kind"]]))
    return (sorted(unique.values(), key=lambda item: (item["line"] is None, item["line"] or 0)),
            whole, calls_back, constructs(stretches, renamed, source))


def write_check_in(source):
    """The pieces of WRITE_CHECK that SOURCE (main.cpp's text) does not hold
    token for token, by their words."""
    code = re.sub(r"//[^\n]*|/\*.*?\*/", " ", source, flags=re.S)
    values = [value for value, _, _ in tokens(re.sub(r"^[ \t]*#[^\n]*", "", code, flags=re.M), 1)]
    missing = []
    for words, text in WRITE_CHECK:
        piece = [value for value, _, _ in tokens(text, 1)]
        if not any(values[at:at + len(piece)] == piece for at in range(len(values))):
            missing.append(words)
    return missing


def no_return(warnings):
    """The functions of main.cpp's own that can end without returning their
    value, from the compiler's warnings (-Wreturn-type, [{kind, function,
    line}]): such a value is whatever the processor's register held, such
    as an address of the stream's, which differs between a plain run and
    the checks' runs (gdb turns address randomisation off).  A level is not
    among them (its values checks name its missing return), nor main, which
    returns 0 at its end."""
    return [dict(finding("no-return", warning["line"],
                         f"{warning['function']} can end without returning its value, "
                         "which is then whatever the processor held"),
                 hint=HINTS["no-return"])
            for warning in warnings
            if warning["kind"] == "no-return" and warning.get("function")
            and warning["function"] != "main" and not re.match(r"^factorial\d+$", warning["function"])]
