"""What every command shares: errors, safe writing, the time axis, interrupts, locks."""
