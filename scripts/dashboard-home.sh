# Sourced by the scripts that start the real application in a home of their own.
# dashboard_home HOME [LAYOUT]: an empty agent home (so that no warning about it shows), the
# onboarding seen and a page of the given layout (3-3-3, a 3x3 page, unless told; 1 is one
# tile). The settings file has had more than one place; each gets the same.
dashboard_home() {
    mkdir -p "$1/.config" "$1/.claude/projects" "$1/.claude/sessions"
    for conf in "$1/.config/Brisvane.conf" "$1/.config/Brisvane/Brisvane.conf" \
        "$1/.config/Unknown Organization/Brisvane.conf"; do
        mkdir -p "$(dirname "$conf")"
        printf '[General]\nBrisvane.gridLayoutPreset=%s\nBrisvane.onboardingCompletedVersion=1\nBrisvane.termsAgreedVersion=1.0\n' "${2:-3-3-3}" >"$conf"
    done
}
