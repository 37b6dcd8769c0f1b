// The build settings the page is built with: the product site, the Steam Community host of
// Workshop pages and the community's Discord invite. CMake hands them to the build from the
// same cache variables as the core's (cmake/settings.cmake); without them the build takes the
// same defaults. They become constants of the script, never something read at run time.
const defaults = {
  productSiteUrl: 'https://corvale.app',
  workshopPageHost: 'https://steamcommunity.com',
  communityDiscordInvite: 'https://discord.gg/corvale',
};

const fromEnv = {
  productSiteUrl: 'CORVALE_PRODUCT_SITE_URL',
  workshopPageHost: 'CORVALE_WORKSHOP_PAGE_HOST',
  communityDiscordInvite: 'CORVALE_COMMUNITY_DISCORD_INVITE',
};

/** The settings as given (an empty or absent variable keeps the default), refused unless https. */
export function buildSettings(env = process.env) {
  const out = {};
  for (const [key, variable] of Object.entries(fromEnv)) {
    const value = (env[variable] ?? '').trim() || defaults[key];
    let url;
    try {
      url = new URL(value);
    } catch {
      throw new Error(`${variable} is not an address: ${value}`);
    }
    if (url.protocol !== 'https:') throw new Error(`${variable} must be an https address: ${value}`);
    out[key] = value.replace(/\/+$/, '');
  }
  return out;
}

/** The `define` entry that puts the settings into the script. */
export const buildSettingsDefine = (env = process.env) => ({ __CORVALE_BUILD_SETTINGS__: JSON.stringify(buildSettings(env)) });
