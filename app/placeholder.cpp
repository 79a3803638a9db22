// Application sources are added by their directories.
