"""Showing what a program wrote, with nothing that a terminal would act on,
and the words the messages share."""

import unicodedata

SHOWN_CHARS = 500              # of the program's own output, per field
QUOTED_CHARS = 160             # of the program's own output, inside a message


def level(number):
    return f"factorial{number}"


def and_list(words):
    words = list(words)
    if not words:
        return ""
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def escaped(text, backslashes=True):
    out = []
    for char in text:
        if char == "\\" and backslashes:
            out.append("\\\\")
        elif char == "\n":
            out.append("\\n")
        elif char == "\r":
            out.append("\\r")
        elif char == "\t":
            out.append("\\t")
        elif 0xDC80 <= ord(char) <= 0xDCFF:
            # A byte that is not UTF-8, as os.fsdecode keeps it: the byte.
            out.append(f"\\x{ord(char) - 0xDC00:02x}")
        elif unicodedata.category(char)[0] in "CZ" and char != " ":
            code = ord(char)
            out.append(f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}")
        else:
            out.append(char)
    return "".join(out)


def decoded(data):
    return data.decode("utf-8", errors="backslashreplace")


def excerpt(data, limit=SHOWN_CHARS):
    """At most LIMIT characters of what a program wrote, escaped."""
    # Only the start can show: LIMIT + 1 characters take at most 4 bytes
    # each, and escaping never shortens them.  A flood is not escaped whole.
    if isinstance(data, bytes):
        text = escaped(decoded(data[:4 * (limit + 1)]))
    else:
        text = escaped(data[:limit + 1])
    if len(text) <= limit:
        return text
    return text[:limit - 1] + "…"


def message_text(text, limit=SHOWN_CHARS):
    """At most LIMIT characters of a check's message or hint, whose quotes of
    what a program wrote are escaped already (shown): the control characters
    it may still hold are escaped, but a backslash stays one, so that a
    newline the program wrote reads \\n, not \\\\n."""
    text = escaped(text[:limit + 1], backslashes=False)
    return text if len(text) <= limit else text[:limit - 1] + "…"


def shown(data, limit=QUOTED_CHARS):
    """What a program wrote, quoted for a message."""
    size = len(data)
    text = excerpt(data, limit)
    more = f" ({size} bytes in all)" if text.endswith("…") else ""
    return f'"{text}"{more}'

