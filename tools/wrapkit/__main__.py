"""python -m carrier_wrap (installed from the wheel), or python -m wrapkit (in the bundle)."""
from . import start

start()
