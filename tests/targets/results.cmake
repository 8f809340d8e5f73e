# results targets
