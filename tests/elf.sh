# shellcheck shell=bash
# What the program's ELF headers must show, read with readelf: the checks of
# the test hardening, which CI makes on its release programs too.  READELF
# names the readelf to use (CTest hands over the toolchain's); any readelf
# reads a program built for another processor.

elf_readelf=${READELF:-readelf}

# elf_hardening PROGRAM: a line for each hardening check of PROGRAM,
# "ok - WHAT" or "FAIL - WHAT: WHY".
elf_hardening() {
    local program=$1 header segments dynamic stack why
    if ! header=$("$elf_readelf" -h "$program" 2>&1); then
        echo "FAIL - an ELF program: $elf_readelf cannot read $program: $header"
        return
    fi
    segments=$("$elf_readelf" -lW "$program")
    dynamic=$("$elf_readelf" -d "$program")
    elf_claim "$header" 'Type: +DYN' "position independent (PIE), so that its addresses are randomised" \
        "its ELF type is not DYN"
    elf_claim "$segments" GNU_RELRO "RELRO: what start-up has relocated is then read-only" \
        "no GNU_RELRO segment (link with -z relro)"
    elf_claim "$dynamic" BIND_NOW "full RELRO: every symbol bound at start-up (BIND_NOW)" \
        "no BIND_NOW, so only partial RELRO (link with -z now)"
    stack=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$segments")
    why="its GNU_STACK segment's flags are $stack"
    [[ -n $stack ]] || why="no GNU_STACK segment, so the stack may be executable (link with -z noexecstack)"
    elf_claim "$stack" '^[RW]+$' "a stack that is never executable" "$why"
}

# elf_claim TEXT REGEX WHAT WHY: "ok - WHAT" if TEXT matches the extended
# REGEX, else "FAIL - WHAT: WHY".
elf_claim() {
    if grep -Eq -- "$2" <<<"$1"; then
        echo "ok - $3"
    else
        echo "FAIL - $3: $4"
    fi
}

# elf_link PROGRAM: "static" for a program with no program interpreter and
# no shared libraries, else "dynamic".
elf_link() {
    if [[ $("$elf_readelf" -lW "$1") != *INTERP* && $("$elf_readelf" -d "$1") != *NEEDED* ]]; then
        echo static
    else
        echo dynamic
    fi
}
