"""Channel keys by the names users see: the table of tests/channel_keys.tsv (which the tool's own
tests read too) through the package's choice of columns (open().data, read_data, the Dask frame)
and the tool's JSON with --channels, which must name the same channels.

A given key is bytes in the table; the package takes it as the str that os.fsdecode makes of those
bytes on a UTF-8 system (UTF-8, and each other byte as a lone surrogate), which is what the tool
gets when Python passes that str as an argument."""

import json
import os
import re
import subprocess

import pytest

import dump_kwz

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "channel_keys.tsv")


def _bytes(field):
    """A field of the table: UTF-8 text, \\xNN for the byte NN."""
    return re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), field.encode("utf-8"))


def _read_table():
    tables, cases, columns = {}, [], {}
    with open(TABLE, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if fields[0] == "table":
                tables[fields[1]] = [_bytes(c.split("=", 1)[1]).decode("utf-8") for c in fields[2:]]
            elif fields[0] == "columns":
                columns[fields[1], fields[2]] = [_bytes(c).decode("utf-8") for c in fields[3:]]
            else:
                assert fields[0] == "key" and len(fields) == 5, f"{TABLE}:{number}"
                channel = None if fields[3] == "-" else int(fields[3])
                cases.append(pytest.param(fields[1], _bytes(fields[2]), channel, id=f"line{number}"))
    return tables, cases, columns


TEXTS, CASES, COLUMNS = _read_table()


def value_of(channel):
    return 100 + channel


@pytest.fixture(scope="module")
def key_files(tmp_path_factory):
    writer = os.environ.get("DUMP_KWZ_KEY_CASES")
    if not writer:
        pytest.skip("DUMP_KWZ_KEY_CASES is not set (the tests run through ctest)")
    folder = tmp_path_factory.mktemp("keys")
    subprocess.run([writer, TABLE, str(folder)], check=True)
    return {name: str(folder / f"{name}.kwz") for name in TEXTS}


def tool_json(tool, *args):
    done = subprocess.run([tool.encode(), b"--json", *args], capture_output=True)
    return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()], done.stderr, done.returncode


def test_the_keys_are_the_texts_the_json_writes(tool, key_files):
    for name, texts in TEXTS.items():
        objects, _, _ = tool_json(tool, b"-h", key_files[name].encode())
        header = next(o for o in objects if o["type"] == "data_header")
        assert [c["key"] for c in header["channels"]] == texts, name
        with dump_kwz.open(key_files[name]) as f:
            assert f.channel_keys == texts, name


@pytest.mark.parametrize("table, given, channel", CASES)
def test_a_given_key_names_its_channel(tool, key_files, table, given, channel):
    path, texts = key_files[table], TEXTS[table]
    key = given.decode("utf-8", "surrogateescape")
    objects, err, status = tool_json(tool, b"-d", b"--channels=" + given, path.encode())
    values = next(o for o in objects if o["type"] == "data")["values"]
    if channel is None:
        listed = f"(channels: {', '.join(texts)})"
        assert values == {} and status == 1
        assert err == b"dump_kwz: no channel '" + given + b"' in " + path.encode() + b" " + listed.encode() + b"\n"
        with pytest.raises(KeyError) as raised, dump_kwz.open(path) as f:
            f.data(columns=[key])
        assert raised.value.args[0].encode("utf-8", "surrogateescape") == err[len(b"dump_kwz: "):-1]
        with pytest.raises(KeyError, match="no channel"):
            dump_kwz.read_data([path], columns=[key])
        return
    text = texts[channel]
    assert values == {text: value_of(channel)} and status == 0 and err == b""
    with dump_kwz.open(path) as f:
        frame = f.data(columns=[key])
    assert list(frame.columns) == ["time_us", text] and frame[text].tolist() == [value_of(channel)]
    frame = dump_kwz.read_data([path], columns=[key])
    assert list(frame.columns) == ["file", "time_us", text] and frame[text].tolist() == [value_of(channel)]


@pytest.mark.parametrize("table, given, channel", [c for c in CASES if c.values[2] is not None])
def test_the_dask_frame_takes_the_same_channels(key_files, table, given, channel):
    dask = pytest.importorskip("dask")
    import dump_kwz.dask
    path, text = key_files[table], TEXTS[table][channel]
    frame = dump_kwz.dask.read_data([path], columns=[given.decode("utf-8", "surrogateescape")])
    with dask.config.set(scheduler="synchronous"):
        whole = frame.compute()
        part = frame[[text]].compute()
    assert whole[text].tolist() == part[text].tolist() == [value_of(channel)]


def test_a_key_that_is_no_text_names_no_channel(key_files):
    # A lone surrogate that stands for no byte: no key's bytes, no key's text.
    with pytest.raises(KeyError, match="no channel"), dump_kwz.open(key_files["latin1"]) as f:
        f.data(columns=["Dr\ud800ck"])


def test_a_file_that_lacks_a_key_names_it_as_given(key_files):
    frame = dump_kwz.read_data([key_files["latin1"], key_files["utf8"]], columns=["€", "Dr\udcfcck"])
    assert list(frame.columns) == ["file", "time_us", "Drück", "â\x82¬"]
    assert [(p["file"], p["key"], p["channels"]) for p in frame.attrs["problems"]] == [
        (key_files["latin1"], "€", TEXTS["latin1"]), (key_files["utf8"], "Dr\udcfcck", TEXTS["utf8"])]


@pytest.mark.parametrize("table", sorted({t for form, t in COLUMNS if form == "frame"}))
def test_further_columns_never_take_a_keys_name(tool, key_files, table):
    # The frame follows the tool's one rule: its names are those of the table, and the names it
    # shares with the CSV header (the keys and their statuses) are the same ones.
    with dump_kwz.open(key_files[table]) as f:
        frame = f.data(status_columns="all", places=True, prefixes=True, offsets=True)
    names = list(frame.columns)
    assert names == COLUMNS["frame", table] and len(set(names)) == len(names)
    header = subprocess.run([tool, "--csv", "-d", key_files[table]], capture_output=True).stdout
    csv_names = header.decode("utf-8").splitlines()[0].split(",")
    assert csv_names == COLUMNS["csv", table]
    shared = [n for n in csv_names if n in names]
    assert shared == [n for n in names if n in csv_names] and len(shared) == 2 * len(TEXTS[table])
    many = dump_kwz.read_data([key_files[table]] * 2, status_columns="all")
    assert list(many.columns)[:2] == ["file_", "time_us_"] and len(set(many.columns)) == len(many.columns)
