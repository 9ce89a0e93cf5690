#!/usr/bin/env python3
"""BattoMidiFx on a MIDI track of a real DAW: a headless Ardour 7 session (tools/ardour).

Both bundles, LV2 and VST3, run with the plug-in's defaults at 48 kHz and 120 bpm:
  1. a performance of eight bars, whose drum notes are worked out below from the drummer's
     rules (not by running it): every note must land on its sample, and the two builds must
     give the same output;
  2. a loop over bars 2 and 3, cut inside a block as Ardour does: each pass of the loop
     plays the groove from its first bar again;
  3. at 130 bpm, a loop over bars 3 and 4, whose bar lines fall between two samples (bar 3 is
     at sample 177 230.77): every pass opens with the hi-hat on the loop's first sample, and
     every eighth sounds on the sample that the tempo each build is told puts it in.

Usage: ardour_check.py HARNESS LV2_BUNDLE LV2_URI VST3_BUNDLE
"""
import csv
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "ardour"))
import smfprep  # noqa: E402  Ardour's own arithmetic of tempo and samples

RATE = 48000
BPM = 120
EIGHTH = RATE * 60 // BPM // 2  # 12 000 samples
BAR = 8 * EIGHTH
PPQN = 480
SAMPLES_PER_TICK = RATE * 60 // BPM // PPQN  # 50

DRUMS = 0x99  # note-on, channel 10
KICK, SNARE, CLOSED_HIHAT, OPEN_HIHAT, CRASH = 36, 38, 42, 46, 49


def write_midi(path, notes):
    """A type-0 standard MIDI file of (sample, note, velocity) note-ons, each 100 ticks long."""
    events = []
    for sample, note, velocity in notes:
        assert sample % SAMPLES_PER_TICK == 0
        tick = sample // SAMPLES_PER_TICK
        events.append((tick, 1, bytes([0x90, note, velocity])))
        events.append((tick + 100, 0, bytes([0x80, note, 0])))
    events.sort()
    track, now = b"", 0
    for tick, _, data in events:
        delta = tick - now
        now = tick
        varlen = [delta & 0x7F]
        delta >>= 7
        while delta:
            varlen.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(varlen) + data
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQN))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def groove(first_sample, eighths, open_hihats, eighth=EIGHTH):
    """The automatic part with the plug-in's defaults (eighths, no automatic kick or snare).

    A closed hi-hat on every eighth: the drummer's base velocity D = level / 2 + 59 = 104 at
    its starting level of 90 (notes at velocity 90 keep it there), times the eighth's length
    over 400 ms between the beats when it is shorter, truncated (0.625 at 120 bpm: 65; about
    0.577 at 130 bpm: 59, the product a hair under 60). An open hi-hat at D replaces the
    closed one on the last eighth of the second bar of each two-bar phrase. Each hit sounds on
    the sample its eighth falls in."""
    return [
        (math.floor(first_sample + k * eighth), DRUMS, OPEN_HIHAT if k in open_hihats else CLOSED_HIHAT,
         104 if k in open_hihats or k % 2 == 0 else int(min(1.0, eighth / (0.4 * RATE)) * 104))
        for k in range(eighths)
    ]


def performance():
    """Eight bars; the player's notes and what the drummer answers, in the order it plays.

    Bar 2: a note on beat 1 and one on beat 2 (a kick, a snare: position 0 and 8 of the bar);
    one 300 samples before beat 3, inside the note window before the beat, whose kick waits for
    the beat and sounds there before the beat's own hi-hat; one 500 samples after beat 4,
    inside its late window, whose snare sounds at once, on the note's own sample.
    Bar 7: an accent on beat 1, velocity 112 (the crash threshold is 105.5 at sensitivity 0.5):
    a kick and the first crash, velocity ((112 - 105) * 127 / (127 - 105)) / 2 + 59 = 79.

    Phrases: the first ends with an open hi-hat on the last eighth of bar 2. Bar 3 starts no new
    phrase (the player played in bar 2), nor bar 4 (an odd number of bars after the phrase's
    first); bar 5 does (after a silent bar, an even number of bars on), so bar 6 ends with an
    open hi-hat; bar 7 starts the next phrase (its beat comes before the accent on it), and
    bar 8 ends it with one."""
    notes = [(BAR, 60, 90), (BAR + 2 * EIGHTH, 62, 90), (BAR + 4 * EIGHTH - 300, 64, 90),
             (BAR + 6 * EIGHTH + 500, 65, 90), (6 * BAR, 67, 112)]
    hits = groove(0, 64, {15, 47, 63})
    answers = {
        BAR: [(BAR, DRUMS, KICK, 104)],
        BAR + 2 * EIGHTH: [(BAR + 2 * EIGHTH, DRUMS, SNARE, 104)],
        BAR + 6 * EIGHTH + 500: [(BAR + 6 * EIGHTH + 500, DRUMS, SNARE, 104)],
        6 * BAR: [(6 * BAR, DRUMS, KICK, 104), (6 * BAR, DRUMS, CRASH, 79)],
    }
    expected = []
    for hit in hits:
        if hit[0] == BAR + 4 * EIGHTH:
            expected.append((hit[0], DRUMS, KICK, 104))  # the early note's kick comes first
        expected.append(hit)
        expected.extend(answers.pop(hit[0], []))
        late = [key for key in answers if hit[0] < key < hit[0] + EIGHTH]
        for key in late:
            expected.extend(answers.pop(key))
    assert not answers
    return notes, expected


# Ardour keeps a tempo as a whole number of its clock's ticks a beat (smfprep), so 130 bpm is
# 130.000 000 38 bpm. It tells a VST3 plug-in that tempo in double precision, but an LV2
# plug-in a float, 130 exactly. Each build follows the tempo it is told. Where Ardour's tempo
# puts an eighth a hair before a whole sample (eighth 13 at 130 bpm: sample 143 999.9996, on
# 144 000 at exactly 130), Ardour plays its own notes on that eighth on the sample before
# (measured: 143 999), and so does the VST3 build; the LV2 build plays it on the whole sample.
def tempo_told(build, bpm):
    if build == "LV2":
        return bpm
    return smfprep.SUPERCLOCK * 60 / smfprep.superclocks_a_quarter(bpm)


def loop_between_samples(bpm, loop, seconds):
    """A loop [bar loop[0], bar loop[1]) at a tempo whose bar lines fall between two samples.

    Ardour puts the loop's ends on the sample before their bar lines. The transport plays from
    bar 1 to the loop's end, then the loop's passes, within `seconds` of rolling. Each pass
    starts on the sample before its bar line, where its first hi-hat sounds, and the groove's
    eighths sound on the samples they fall in, as from the song's start."""
    eighth = RATE * 30 / bpm
    start, end = ((bar - 1) * 8 * eighth for bar in loop)
    first, last = math.floor(start), math.floor(end)
    rolling = seconds * RATE
    expected, rolled, pass_start = [], 0, 0.0
    while rolled < rolling:
        hits = groove(pass_start, round((end - pass_start) / eighth), {15, 31}, eighth)
        for hit in hits:
            if hit[0] < last and rolled + hit[0] - math.floor(pass_start) < rolling:
                expected.append(hit)
        rolled += last - math.floor(pass_start)
        pass_start = start
    return expected


def run(harness, work, name, plugin_args, midi, seconds, block, loop=None, bpm=BPM):
    out = os.path.join(work, name + ".csv")
    command = [harness, *plugin_args, "--midi", midi, "--tempo", str(bpm), "--rate", str(RATE),
               "--block", str(block), "--seconds", str(seconds), "--out", out]
    if loop:
        command += ["--loop", str(loop[0]), str(loop[1])]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(result.stdout)
        raise SystemExit(f"{name}: the harness failed ({result.returncode})")
    with open(out) as rows:
        return [tuple(int(value) for value in row) for row in list(csv.reader(rows))[1:]]


def compare(name, got, expected):
    if got == expected:
        print(f"{name}: {len(got)} drum notes, each on its expected sample")
        return True
    print(f"{name}: {len(got)} events, {len(expected)} expected")
    for index, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            print(f"  first difference at row {index}: got {g}, expected {e}")
            break
    return False


def main():
    harness, lv2_bundle, uri, vst3_bundle = sys.argv[1:5]
    os.environ["LV2_PATH"] = os.path.dirname(os.path.realpath(lv2_bundle))
    # With no display named, the plug-in's JUCE would try display :0, which may be somebody
    # else's Xvfb that goes away mid-run and takes Ardour with it.
    if not os.environ.get("DISPLAY"):
        os.environ["DISPLAY"] = "none"
    formats = {"LV2": ["--plugin-uri", uri], "VST3": ["--vst3", vst3_bundle]}
    ok = True
    with tempfile.TemporaryDirectory() as work:
        notes, expected = performance()
        song = os.path.join(work, "performance.mid")
        write_midi(song, notes)
        outputs = {}
        for name, args in formats.items():
            # A little under eight bars of rolling: the ninth bar's first hit stays out.
            outputs[name] = run(harness, work, "performance-" + name, args, song, 15.9, 256)
            ok &= compare(f"{name}, eight bars", outputs[name], expected)
        if outputs["LV2"] != outputs["VST3"]:
            print("the LV2 and VST3 builds differ")
            ok = False

        # The loop [bar 2, bar 4): bars 1 to 3 once, then bars 2 and 3 twice, each pass from
        # the groove's first bar (its phrase ends on the loop's last eighth). A note far
        # beyond the loop keeps the region long; it is never reached.
        silence = os.path.join(work, "silence.mid")
        write_midi(silence, [(20 * BAR, 60, 90)])
        loop = groove(0, 24, {15}) + 2 * groove(BAR, 16, {15})
        for name, args in formats.items():
            got = run(harness, work, "loop-" + name, args, silence, 13.9, 512, loop=(2, 4))
            ok &= compare(f"{name}, loop of bars 2 and 3", got, loop)

        # Bars 1 to 4 once, then bars 3 and 4 twice, the second time cut just before its end.
        for name, args in formats.items():
            got = run(harness, work, "loop-between-samples-" + name, args, silence, 14.7, 512, loop=(3, 5),
                      bpm=130)
            ok &= compare(f"{name}, 130 bpm, loop of bars 3 and 4 from sample 177 230",
                          got, loop_between_samples(tempo_told(name, 130), (3, 5), 14.7))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
