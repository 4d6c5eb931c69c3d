"""Text-level edits of a scene file, so that an authoring script can replace one value and leave
every other byte of the file as it was."""


def span_end(text, begin):
    """The index just past the bracket that closes the one at text[begin] ("[" or "{"), skipping
    brackets inside strings."""
    depth, i, in_string = 0, begin, False
    while True:
        c = text[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
