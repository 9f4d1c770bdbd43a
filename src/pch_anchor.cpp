// The one source of the target whose precompiled Qt headers every library reuses.
