"""The checker's one reader of ELF objects: the sections, the symbol table
and the relocations of a compiled main.cpp (64-bit, little-endian: x86-64,
aarch64 and riscv64), read by hand, never run."""

SHT_SYMTAB, SHT_RELA, SHT_REL, SHT_GROUP = 2, 4, 9, 17
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR, SHF_GROUP = 0x1, 0x2, 0x4, 0x200
STT_NOTYPE, STT_OBJECT, STT_FUNC, STT_SECTION, STT_TLS = 0, 1, 2, 3, 6
STB_LOCAL = 0
MACHINES = {62: "x86-64", 183: "aarch64", 243: "riscv64"}


def number(data, at, size):
    return int.from_bytes(data[at:at + size], "little")


def c_string(data, at):
    end = data.find(b"\0", at)
    return data[at:end if end >= 0 else len(data)].decode("ascii", errors="replace")


class Object:
    """An ELF object file's sections, symbols and relocations; `problem`
    says why it could not be read (then the lists are empty)."""

    def __init__(self, path, limit=64 << 20):
        self.sections, self.symbols, self.relocations = [], [], []
        self.machine, self.problem = None, None
        try:
            with open(path, "rb") as file:
                self.data = file.read(limit)
        except OSError as error:
            self.data, self.problem = b"", f"the compiled object could not be read: {error}"
            return
        try:
            self.read()
        except (IndexError, ValueError) as error:
            self.problem = f"the compiled object is not one the checker can read ({error})"

    def read(self):
        data = self.data
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError("not a 64-bit little-endian ELF file")
        self.machine = MACHINES.get(number(data, 18, 2))
        shoff, shentsize, shnum = number(data, 40, 8), number(data, 58, 2), number(data, 60, 2)
        if shentsize < 64 or shoff + shnum * shentsize > len(data):
            raise ValueError("its section headers lie outside it")
        for index in range(shnum):
            at = shoff + index * shentsize
            self.sections.append({
                "index": index, "name_at": number(data, at, 4), "type": number(data, at + 4, 4),
                "flags": number(data, at + 8, 8), "offset": number(data, at + 24, 8),
                "size": number(data, at + 32, 8), "link": number(data, at + 40, 4),
                "info": number(data, at + 44, 4), "name": ""})
        names = number(data, 62, 2)
        if names < len(self.sections):
            base = self.sections[names]["offset"]
            for section in self.sections:
                section["name"] = c_string(data, base + section["name_at"])
        for section in self.sections:
            if section["type"] == SHT_GROUP:
                for at in range(section["offset"] + 4, section["offset"] + section["size"], 4):
                    member = number(data, at, 4)
                    if member < len(self.sections):
                        self.sections[member]["group"] = True
        table = next((s for s in self.sections if s["type"] == SHT_SYMTAB), None)
        if table is not None:
            strings = self.sections[table["link"]]["offset"]
            for at in range(table["offset"], table["offset"] + table["size"], 24):
                info, shndx = data[at + 4], number(data, at + 6, 2)
                self.symbols.append({
                    "name": c_string(data, strings + number(data, at, 4)),
                    "kind": info & 0xF, "binding": info >> 4, "section": shndx,
                    "value": number(data, at + 8, 8), "size": number(data, at + 16, 8)})
            for symbol in self.symbols:
                if symbol["kind"] == STT_SECTION and symbol["section"] < len(self.sections):
                    symbol["name"] = self.sections[symbol["section"]]["name"]
        for section in self.sections:
            if section["type"] not in (SHT_RELA, SHT_REL) or section["info"] >= len(self.sections):
                continue
            size = 24 if section["type"] == SHT_RELA else 16
            for at in range(section["offset"], section["offset"] + section["size"], size):
                info = number(data, at + 8, 8)
                addend = number(data, at + 16, 8) if size == 24 else 0
                if addend >= 1 << 63:
                    addend -= 1 << 64
                self.relocations.append({
                    "section": section["info"], "offset": number(data, at, 8),
                    "type": info & 0xFFFFFFFF, "symbol": info >> 32, "addend": addend})

    def byte(self, section, offset):
        """The byte at OFFSET in SECTION, or None."""
        at = self.sections[section]["offset"] + offset
        return self.data[at] if 0 <= offset < self.sections[section]["size"] else None


def writable_names(obj, headers_data):
    """The names of what the object keeps in writable data (.data, .bss,
    thread-local data), outside the sections that header code brings in
    groups of its own (templates, inline functions), the init and fini
    arrays, and constants the loader relocates and then makes read-only
    (RELRO); HEADERS_DATA matches the compiler's own names for the headers."""
    names = []
    for symbol in obj.symbols:
        if symbol["kind"] not in (STT_NOTYPE, STT_OBJECT, STT_TLS) \
                or not 0 < symbol["section"] < len(obj.sections):
            continue
        section = obj.sections[symbol["section"]]
        if section["flags"] & (SHF_WRITE | SHF_ALLOC) != SHF_WRITE | SHF_ALLOC \
                or section["flags"] & SHF_GROUP or section["type"] in (14, 15) \
                or section["name"].startswith(".data.rel.ro"):
            continue
        name = symbol["name"]
        if name and not headers_data.match(name) and not name.startswith("_ZGV"):
            names.append(name)
    return sorted(set(names))
