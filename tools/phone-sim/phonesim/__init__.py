"""A phone of our own for driving the PC side of the transfer engine.

The package speaks the phone's side of every protocol: the UDP presence
probe, the framed control link with its heartbeat, the sharing messages,
the phone's own HTTP server that the PC pulls from, and the pulls of what
the PC offers. `phonesim.cli` is the command line (tools/phone-sim/phone-sim).
"""
