export interface BuildSettings {
  productSiteUrl: string;
  workshopPageHost: string;
  communityDiscordInvite: string;
}
export function buildSettings(env?: Record<string, string | undefined>): BuildSettings;
export function buildSettingsDefine(env?: Record<string, string | undefined>): Record<string, string>;
