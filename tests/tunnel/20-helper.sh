# shellcheck shell=bash
# The account calling the helper itself: only SITE USER for a site of the
# table gets anywhere. A --script would make the file $marker. Each row:
# what the account's output must say, what it tries, the command.
note "the account ($account, in $group) trying the helper otherwise:"
refused_with "is not in /etc/morvane/sites" "a site not in the table" sudo -n "$helper" other.example.com "$account"
refused_with "the site name '--script=$marker' is refused" "--script as the site" sudo -n "$helper" "--script=$marker" "$account"
refused_with "the site name '$site --script=$marker' is refused" "a site with an option" \
  sudo -n "$helper" "$site --script=$marker" "$account"
refused_with "the user name '--script=$marker' is refused" "a user starting with '-'" \
  sudo -n "$helper" "$site" "--script=$marker"
refused_with "it takes exactly two arguments" "an extra argument" sudo -n "$helper" "$site" "$account" "--script=$marker"
refused_with "it takes exactly two arguments" "no arguments" sudo -n "$helper"
refused_with "a password is required" "openconnect itself" sudo -n /usr/sbin/openconnect "--script=touch $marker" \
  "https://$server_ip/"
refused_with "you are not allowed to set the following environment variables" "a variable for the helper" \
  sudo -n OPENSSL_CONF="$marker" "$helper" "$site" "$account"
refused_with "a password is required" "the helper through a shell" sudo -n /bin/sh -c "$helper $site $account"
refused_with "must run as root" "the helper without sudo" "$helper" "$site" "$account"

chmod g+w /etc/morvane/sites
refused_with "/etc/morvane/sites is refused: its group root may write to it" "a table its group may write" \
  sudo -n "$helper" "$site" "$account"
chmod g-w /etc/morvane/sites
chown "$account" /etc/morvane
refused_with "/etc/morvane is refused: it belongs to $account (user id" "a table in a folder of the account's" \
  sudo -n "$helper" "$site" "$account"
chown root /etc/morvane
# A CA file in the account's home: the fix is the table's line, not the home.
install -m 0644 -o "$account" "$srv/ca.pem" "$home/ca.pem"
sed -i "s|cafile=[^ ]*|cafile=$home/ca.pem|" /etc/morvane/sites
refused_with "and name it in the cafile= of the site '$site' in /etc/morvane/sites." "a cafile in the account's home" \
  sudo -n "$helper" "$site" "$account"
sed -i "s|cafile=[^ ]*|cafile=/etc/morvane/vpn-ca.pem|" /etc/morvane/sites
# shellcheck disable=SC2016 # the shell expands them
refused_with "no password came: standard input is closed, empty or not open for reading" "standard input closed" \
  sh -c 'exec sudo -n "$1" "$2" "$3" <&-' - "$helper" "$site" "$account"
