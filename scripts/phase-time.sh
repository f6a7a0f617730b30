# Sourced by the build and test scripts: records how long each phase of a run takes.
#   phase_start NAME   notes the start of a phase
#   phase_end          records the phase started last, with its wall time, in the file
#                      named by ZR24_PHASE_LOG (nothing when it is unset)
#   phase_table        prints the recorded phases and their total (scripts/test.sh, at its end)
# Nested phases are not supported: each phase_start ends nothing, so pair them in order.
_zr24_phase_name=""
_zr24_phase_start=0

phase_start() {
  _zr24_phase_name=$1
  _zr24_phase_start=$(date +%s)
}

phase_end() {
  local seconds=$(($(date +%s) - _zr24_phase_start))
  if [ -n "${ZR24_PHASE_LOG:-}" ] && [ -n "$_zr24_phase_name" ]; then
    printf '%s\t%s\n' "$_zr24_phase_name" "$seconds" >>"$ZR24_PHASE_LOG"
  fi
  _zr24_phase_name=""
}

phase_table() {
  [ -n "${ZR24_PHASE_LOG:-}" ] && [ -s "$ZR24_PHASE_LOG" ] || return 0
  awk -F '\t' '
    function clock(s) { return sprintf("%d:%02d", int(s / 60), s % 60) }
    { printf "  %-34s %8s\n", $1, clock($2); total += $2 }
    END { printf "  %-34s %8s\n", "total (sum of the phases)", clock(total) }' "$ZR24_PHASE_LOG"
}
