# Makes liquidsoap_three_links.opus with Debian's liquidsoap (2.1):
#   liquidsoap liquidsoap_three_links.liq -- liquidsoap_three_links.opus
# Three 3 s tones (440, 550, 660 Hz), each a track titled "Link One", "Link
# Two", "Link Three", through Liquidsoap's own Ogg Opus encoder, as its
# output.file, output.harbor and output.icecast write them. The encoder starts
# a new link at every track and ends each link with a zero-length packet on
# its last page; before the first track it writes a 40 ms link with no title.
settings.log.stdout.set(true)
settings.init.allow_root.set(true)
settings.frame.audio.samplerate.set(48000)

def tone(freq, title) =
  metadata.map(insert_missing=true,
               fun (_) -> [("artist", "Liquidsoap Rig"), ("title", title)],
               sine(amplitude=0.3, duration=3., freq))
end

s = sequence([tone(440., "Link One"), tone(550., "Link Two"), tone(660., "Link Three")])
# No real-time pacing: the file is written as fast as it is encoded.
clock.assign_new(sync="none", [s])
output.file(fallible=true, on_stop=shutdown,
            %ogg(%opus(bitrate=48, channels=2, samplerate=48000)),
            argv(1), s)
