"""The Debian package that provides a command, from packages.tsv beside this
file: the reader of that table for Python (packages.tsv says why it lives in
checker/)."""

import os

TABLE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "packages.tsv")


def rows():
    """(command, package) of every row, in the table's order; the command is
    "-" for a library."""
    found = []
    with open(TABLE, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 2 or not all(fields):
                raise ValueError(f"{TABLE}:{number}: expected COMMAND<TAB>PACKAGE")
            found.append((fields[0], fields[1]))
    return found


def by_command():
    """Maps each command to the package that provides it."""
    return {command: package for command, package in rows() if command != "-"}


def package_for(command):
    """The Debian package that provides COMMAND."""
    packages = by_command()
    if command not in packages:
        raise KeyError(f"{TABLE} names no Debian package for {command}")
    return packages[command]
