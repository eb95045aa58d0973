#!/bin/sh
# Starts the application again once the running instance has ended. $1: the executable.
# The new instance waits for the old one to release its single-instance name.
sleep 1
exec "$1" --relaunched
