# Sourced by scripts that need a private session bus which starts no services: on such a bus a
# name nobody owns stays unowned (no desktop portal, no keyring started on demand).
# quiet_bus_config DIR: writes DIR/bus.conf, listening in DIR, and prints its path.
quiet_bus_config() {
  local dir="$1"
  mkdir -p "$dir/services"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  printf '%s\n' "$dir/bus.conf"
}
