"""The wrap tool's modules. VERSION is the version of carrier, held here alone."""

VERSION = "0.9.0"
