#!/bin/sh
# Prints the time left until a Unix time (seconds) the way Velmora writes it: leading zero units left out,
# two digits from the first non-zero unit on, a day part as "N天 ". Conky runs it on every update.
# Whole seconds, cut toward zero from the nanosecond clock, as Velmora counts them.
left=$(( ($1 * 1000000000 - $(date +%s%N)) / 1000000000 ))
d=$((left / 86400)) h=$((left / 3600 % 24)) m=$((left / 60 % 60)) s=$((left % 60))
if [ "$d" -ne 0 ]; then printf '%d天 %02d:%02d:%02d' "$d" "$h" "$m" "$s"
elif [ "$h" -ne 0 ]; then printf '%02d:%02d:%02d' "$h" "$m" "$s"
elif [ "$m" -ne 0 ]; then printf '%02d:%02d' "$m" "$s"
elif [ "$s" -ne 0 ]; then printf '%02d' "$s"
fi
