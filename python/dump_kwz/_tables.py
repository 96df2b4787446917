"""The channel tables of a file's headers, and the value columns a choice of channels gives in
them: one file's (LogFile) and the union over many files' (read_data)."""

from . import _core
from . import _frames


class Tables:
    """The channel tables of the data headers of one file (per header its channels as dicts, None
    where the table does not fit): channels (every channel of every table that fits, with its
    header's place), tables (each table's keys), declared (the kind each key's first table names)
    and keys (every key, in order)."""

    def __init__(self, channel_tables):
        self.channels = [dict(c, header=h) for h, table in enumerate(channel_tables)
                         if table is not None for c in table]
        self.tables = [[c["key"] for c in table] for table in channel_tables if table is not None]
        self.declared = {}
        for c in self.channels:
            self.declared.setdefault(c["key"], _frames.declared_kind(c["prefix"]))
        self.keys = list(self.declared)
        self.described = described(self.channels)


DESCRIBED = ("identifier", "name", "units", "format", "kind")


def description(channel):
    """What frame.attrs["channels"] says of a channel: its key, identifier, name (with its
    extension), units, format spec (as .channels has them) and the kind of value its table names
    ("real", "integer", "text", "timestamp", "duration", or None)."""
    return {"key": channel["key"], "identifier": channel["identifier"], "name": channel["name"],
            "units": channel["units"], "format": channel["format"],
            "kind": _frames.KIND_NAMES.get(_frames.declared_kind(channel["prefix"]))}


def differences(first, other, where):
    """Where a later table (or file) describes a key otherwise than the first: `where` ({"header":
    h} or {"file": name}) and the members that differ, with the later one's values; None where
    they agree."""
    differ = {k: other[k] for k in DESCRIBED if other[k] != first[k]}
    return {**where, **differ} if differ else None


def note(described_key, difference):
    if difference is not None:
        described_key.setdefault("differs", []).append(difference)


def described(channels):
    """Per key the description of its channel in the first table that has it; where a later
    table describes it otherwise, a list "differs" says where and how."""
    out = {}
    for c in channels:
        d = description(c)
        if c["key"] not in out:
            out[c["key"]] = d
        else:
            note(out[c["key"]], differences(out[c["key"]], d, {"header": c["header"]}))
    return out


def described_over(tables, names):
    """The descriptions of the keys of many files: per key the first file's that has it; each other
    file that describes it otherwise is noted in its "differs" (by file name, the members that
    differ)."""
    out = {}
    seen = set()
    for t, name in zip(tables, names):
        if id(t) in seen:
            continue  # files of the same channel tables describe their keys alike
        seen.add(id(t))
        for k, d in t.described.items():
            if k not in out:
                out[k] = dict(d)
                if "differs" in d:
                    out[k]["differs"] = [{"file": name, **x} for x in d["differs"]]
            else:
                theirs = {m: d[m] for m in ("key",) + DESCRIBED}
                note(out[k], differences(out[k], theirs, {"file": name}))
    return out


def walk_key(key):
    """A key given as a str, as the walk takes it: its UTF-8 bytes, a lone surrogate U+DC80 to
    U+DCFF standing for the byte it escapes (the str os.fsdecode makes of the bytes of a
    command-line argument). The walk then names the channel whose key has those bytes, else the
    one whose key's text (its bytes as Latin-1, as the JSON and this package name it) is the
    str. None where the str has another lone surrogate: no bytes, no channel's text."""
    try:
        return key.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return None


def no_channel(key, where, keys):
    """The tool's words for a key that no channel table of `where` (a file's name, or the files
    read) has: "no channel 'K' in NAME (channels: A, B, C)", with the keys the tables have."""
    def to_bytes(text):
        return text.encode("utf-8", "surrogatepass")  # any str, and back as it was
    return _core.no_channel_text(to_bytes(key), to_bytes(where), [to_bytes(k) for k in keys]).decode(
        "utf-8", "surrogatepass")


def walk_keys(keys):
    """Given keys as the walk takes them (each has bytes: asked_columns keeps only those)."""
    return [walk_key(k) for k in keys]


def file_key_bytes(key):
    """A key of a file's channel table (its bytes as Latin-1) as the walk takes it; a key no table
    has (a given one, where no file has a table) as walk_key makes it."""
    return key.encode("latin-1") if all(ord(ch) < 256 for ch in key) else walk_key(key)


def asked_columns(columns):
    """columns= as a list of channel keys (None: every channel), checked, and the keys among them
    the walk can take (walk_key)."""
    if columns is None:
        return None, None
    if isinstance(columns, str):
        columns = [columns]
    columns = list(columns)
    if not columns:
        raise ValueError("columns=[] names no channel (None: every channel)")
    for k in columns:
        if not isinstance(k, str):
            raise TypeError(f"columns: a channel key is a str, not {type(k).__name__} ({k!r})")
    return columns, [k for k in columns if walk_key(k) is not None]


def choose(tables, encodable):
    """The value columns the keys give in these tables, in order (each table's channels in the
    keys' order, as the walk takes them), and the set of the keys some table has."""
    found, keys = set(), []
    wanted = walk_keys(encodable)
    for table in tables:
        chosen, missing = _core.choose_channels([k.encode("latin-1") for k in table], wanted)
        missing = set(missing)
        found.update(k for i, k in enumerate(encodable) if i not in missing)
        keys += [table[j] for j in chosen if table[j] not in keys]
    return keys, found
