"""Writes a Standard MIDI File with mido, an SMF writer independent of ours.

Usage: mido_writer.py <description> <output.mid>

The description has one item a line, ticks absolute in the file's own PPQ:
    format 0|1
    ppq N
    track [name]             starts a new track chunk
    tempo TICK MICROSECONDS
    meter TICK NUMERATOR DENOMINATOR
    note ON OFF CHANNEL PITCH VELOCITY [zero-velocity-off]
    cc TICK CHANNEL NUMBER VALUE
    program TICK CHANNEL PROGRAM
Events of one tick keep the order of the description (a note's on before its off).
"""

import sys

import mido


def main():
    description, output = sys.argv[1], sys.argv[2]
    file_format, ppq = 1, 960
    tracks = []
    for line in open(description, encoding="utf-8"):
        words = line.split()
        if not words:
            continue
        kind, values = words[0], [int(w) for w in words[1:] if w.lstrip("-").isdigit()]
        if kind == "format":
            file_format = values[0]
        elif kind == "ppq":
            ppq = values[0]
        elif kind == "track":
            tracks.append({"name": " ".join(words[1:]), "events": []})
        else:
            events = tracks[-1]["events"]
            order = len(events)
            if kind == "tempo":
                events.append((values[0], order, mido.MetaMessage("set_tempo", tempo=values[1])))
            elif kind == "meter":
                events.append((values[0], order, mido.MetaMessage(
                    "time_signature", numerator=values[1], denominator=values[2])))
            elif kind == "note":
                on, off, channel, pitch, velocity = values[:5]
                events.append((on, order, mido.Message("note_on", channel=channel, note=pitch, velocity=velocity)))
                if len(words) > 6 and words[6] == "zero-velocity-off":
                    ending = mido.Message("note_on", channel=channel, note=pitch, velocity=0)
                else:
                    ending = mido.Message("note_off", channel=channel, note=pitch, velocity=64)
                events.append((off, order + 0.5, ending))
            elif kind == "cc":
                events.append((values[0], order, mido.Message(
                    "control_change", channel=values[1], control=values[2], value=values[3])))
            elif kind == "program":
                events.append((values[0], order, mido.Message("program_change", channel=values[1],
                                                              program=values[2])))
            else:
                raise SystemExit("unknown item: " + kind)

    midi = mido.MidiFile(type=file_format, ticks_per_beat=ppq)
    for track in tracks:
        chunk = mido.MidiTrack()
        if track["name"]:
            chunk.append(mido.MetaMessage("track_name", name=track["name"]))
        now = 0
        for tick, _, message in sorted(track["events"], key=lambda e: (e[0], e[1])):
            chunk.append(message.copy(time=tick - now))
            now = tick
        midi.tracks.append(chunk)
    midi.save(output)


if __name__ == "__main__":
    main()
