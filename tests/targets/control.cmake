# control targets
