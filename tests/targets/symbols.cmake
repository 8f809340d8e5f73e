# symbols targets
