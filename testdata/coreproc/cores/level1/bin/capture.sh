#!/bin/sh
echo capture
