"""Reads a Standard MIDI File with mido, a reader independent of ours, and prints
what it holds, one item a line, ticks absolute:
    header FORMAT PPQ TRACKS
    track INDEX NAME
    tempo TICK MICROSECONDS
    meter TICK NUMERATOR DENOMINATOR
    note ON OFF CHANNEL PITCH VELOCITY
    cc TICK CHANNEL NUMBER VALUE
    program TICK CHANNEL PROGRAM
    end TICK
Notes pair each note-off with the earliest open note of its pitch and channel.

Usage: mido_reader.py <input.mid>
"""

import sys

import mido


def main():
    midi = mido.MidiFile(sys.argv[1])
    print("header", midi.type, midi.ticks_per_beat, len(midi.tracks))
    for index, track in enumerate(midi.tracks):
        print("track", index, track.name)
        tick = 0
        open_notes = {}
        notes = []
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                print("tempo", tick, message.tempo)
            elif message.type == "time_signature":
                print("meter", tick, message.numerator, message.denominator)
            elif message.type == "note_on" and message.velocity > 0:
                open_notes.setdefault((message.channel, message.note), []).append((tick, message.velocity))
            elif message.type in ("note_off", "note_on"):
                start, velocity = open_notes[(message.channel, message.note)].pop(0)
                notes.append((start, tick, message.channel, message.note, velocity))
            elif message.type == "control_change":
                print("cc", tick, message.channel, message.control, message.value)
            elif message.type == "program_change":
                print("program", tick, message.channel, message.program)
            elif message.type == "end_of_track":
                print("end", tick)
        for note in sorted(notes):
            print("note", *note)


if __name__ == "__main__":
    main()
